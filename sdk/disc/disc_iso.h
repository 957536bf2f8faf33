// ISO 9660 (with CD-XA attributes) volume holding a flat root directory of files, laid out
// as a list of 2048-byte logical blocks with their XA submodes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psx_disc {

struct DiscFile {
    std::string name;  // "NAME.EXT": upper-case letters, digits and '_', 8.3
    std::vector<uint8_t> data;
};

struct DiscVolume {
    std::vector<uint8_t> blocks;    // 2048 bytes per logical block
    std::vector<uint8_t> submodes;  // one per block
    uint32_t block_count() const { return (uint32_t)submodes.size(); }
};

// Files go into the root directory in name order, followed by trailing_blocks empty blocks
// (counted in the volume size). False with a message on bad names or a volume too large for
// one directory sector.
bool disc_build_volume(const std::string &volume_id, std::vector<DiscFile> files, uint32_t trailing_blocks,
                       DiscVolume *out, std::string *error);

// True for a valid 8.3 name of d-characters.
bool disc_valid_file_name(const std::string &name);

}  // namespace psx_disc
