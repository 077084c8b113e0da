/*
 * Cuts one NAL unit out of H.264 bytes in a single pass: the first start code fixes where the unit
 * begins and fills in its header fields, the next one fixes its length and ends the scan.
 */
#include "braidel/annexb.h"

#include "braidel.h"

namespace {

// Length of the start code at `p`, 0 when there is none. Needs 4 readable bytes.
int start_code_at(const uint8_t* p) {
    if (p[0] != 0 || p[1] != 0)
        return 0;
    if (p[2] == 0 && p[3] == 1)
        return 4;
    return p[2] == 1 ? 3 : 0;
}

}  // namespace

int parser_h264_annexb(int count, const uint8_t* bytes, nal_unit* out) {
    if (!bytes || count < 4)
        return MUXER_ERR_NO_START_CODE;
    int nal_start = -1;
    for (int pos = 0; pos <= count - 4; ++pos) {
        const int code = start_code_at(bytes + pos);
        if (!code)
            continue;
        if (nal_start >= 0) {
            out->length = pos - nal_start;
            return MUXER_OK;
        }
        nal_start = pos + code;
        if (nal_start >= count)
            break;
        const uint8_t header = bytes[nal_start];
        out->forbidden = header & 0x80;
        out->ref_idc = header & 0x60;
        out->type = header & 0x1F;
        out->data = bytes + nal_start;
        pos = nal_start;  // the loop steps past the header byte
    }
    if (nal_start < 0 || nal_start >= count)
        return MUXER_ERR_NO_START_CODE;
    // No second start code was met, so the unit takes the rest: 00 00 00 01 65 AA gives nal_start
    // 4 and length 2.
    out->length = count - nal_start;
    return MUXER_OK;
}
