// Picture files as Pixolt decodes them: PNG, JPEG and BMP.
#include "platform/pixolt/picture_file.h"
#include "tests/fuzz/fuzz_target.h"

void fuzz::run_one(const uint8_t* data, size_t size) {
    pixolt::picture picture;
    pixolt::decode_picture(pixolt::bytes(data, data + size), &picture);
}
