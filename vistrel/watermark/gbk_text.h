// The watermark file keeps its texts in code page 936 (GBK).
#pragma once
#include <string>
#include <string_view>

// Text up to the first NUL. A byte sequence that is not GBK becomes U+FFFD.
std::u16string GbkToWide(std::string_view gbk);

// Text up to the first NUL. A character GBK lacks, or a lone surrogate,
// becomes "?".
std::string WideToGbk(std::u16string_view wide);
