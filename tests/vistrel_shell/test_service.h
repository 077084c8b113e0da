// Points the program's web requests at a local test server, trusting the
// test CA.
#pragma once
#include "tests/support/test_env.h"
#include "tests/vistrel_shell/https_server.h"
#include "vistrel/shared/web_request.h"

namespace testhttps {

inline void UseAsWebService(const Server& server) {
    const auto ca = testenv::home() / "test-ca.pem";
    write_ca_file(ca);
    WebServiceConfig config;
    config.base_url = server.url("");
    config.ca_file = ca.string();
    SetWebServiceConfig(config);
}

}  // namespace testhttps
