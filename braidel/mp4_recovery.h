// What the next start keeps of a recording that a crash left unfinished.
// A power cut or a killed writer may leave the fragments written since the
// writer's last sync torn: sectors of zeros where the file's size reached
// the disk but its bytes did not, or the file cut short inside a fragment.
// Players read a moof up to a child box whose header is zero and pass over
// the rest, and find samples by the moof's offsets whether or not the mdat
// kept its header: such fragments stay. FFmpeg reads nothing at all of a file
// with a moof that ends past the file's end, or that names a sample of size
// 0 or a track 0 (GStreamer reads up to it), and a sample cut short is a
// decoding error; every sample that is there whole still plays.
#pragma once
#include <cstdint>

#include "braidel/mp4_file.h"

// Where a file of `end` bytes that a recording left is to end. Only a tail
// that can be the writer's own torn fragments goes: zeros after the
// fragments players read, a moof there that does not parse whole even as
// players read it, followed by moof and mdat pairs whose declared sizes
// reach the end, or the part of a last fragment past its last whole sample.
// Anything else after those fragments (bytes another program appended, a
// stop's index) stays, after an mdat whose header is lost too: `end` is
// kept.
int64_t mp4_kept_end(const FileReader& read, int64_t end);
