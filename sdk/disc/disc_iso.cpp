/*
 * Builds an ISO 9660 volume with CD-XA directory records in memory, using a fixed layout: primary
 * volume descriptor at block 16, terminator at 17, L and M path tables at 18 and 19, a one-sector
 * root directory at 20, and files from 21 in name order. disc_build_volume validates names,
 * assigns consecutive LBAs, allocates zeroed blocks with data submodes, and then fills the root
 * directory, path tables, descriptor, terminator and file contents. The last block of each
 * structure is marked end of record, and of file where it applies. The put_* helpers write the
 * both-endian and padded-text fields these structures use.
 */
#include "sdk/disc/disc_iso.h"

#include <algorithm>
#include <cstring>

#include "sdk/disc/disc_sector.h"

namespace psx_disc {
namespace {

constexpr uint32_t kPvdLba = 16;
constexpr uint32_t kTerminatorLba = 17;
constexpr uint32_t kPathTableLLba = 18;
constexpr uint32_t kPathTableMLba = 19;
constexpr uint32_t kRootLba = 20;
constexpr uint32_t kFirstFileLba = 21;

// A fixed recording time keeps the image byte-for-byte reproducible: 2026-01-01 00:00:00.
constexpr uint8_t kDirDate[7] = {126, 1, 1, 0, 0, 0, 0};
// Supplies 16 digits; put_volume_date adds the zero timezone byte.
constexpr char kVolumeDate[] = "2026010100000000";

void put_le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
void put_be32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[3 - i] = (uint8_t)(v >> (8 * i));
}
// The value is written little-endian and then big-endian: 20 becomes 14 00 00 00 00 00 00 14.
void put_both32(uint8_t *p, uint32_t v) {
    put_le32(p, v);
    put_be32(p + 4, v);
}
// Two bytes little-endian, then two big-endian: 2048 becomes 00 08 08 00.
void put_both16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}
// Pads with spaces and cuts longer text; no NUL is written.
void put_text(uint8_t *p, size_t size, const std::string &s) {
    std::memset(p, ' ', size);
    std::memcpy(p, s.data(), std::min(size, s.size()));
}

// Rounds up to 2048-byte blocks: 2049 bytes need 2 blocks and 0 bytes need 0.
uint32_t blocks_for(size_t bytes) { return (uint32_t)((bytes + kUserSize - 1) / kUserSize); }

// Directory record with the 14-byte CD-XA system-use field; returns its length.
size_t put_dir_record(uint8_t *p, const uint8_t *name, size_t name_len, uint32_t lba, uint32_t size, bool dir) {
    // A padding byte after an even-length name keeps the record length even. "SYSTEM.CNF;1" gives
    // 33 + 12 + 1 = 46, plus 14 = 60. A one-byte name gives 34 + 14 = 48.
    size_t len = 33 + name_len + ((name_len & 1u) ? 0 : 1);
    size_t xa = len;
    len += 14;
    std::memset(p, 0, len);
    p[0] = (uint8_t)len;
    put_both32(p + 2, lba);
    put_both32(p + 10, size);
    std::memcpy(p + 18, kDirDate, 7);
    p[25] = dir ? 0x02 : 0x00;
    put_both16(p + 28, 1);
    p[32] = (uint8_t)name_len;
    std::memcpy(p + 33, name, name_len);
    // XA: owner ids 0, attributes (big-endian), "XA", file number 0.
    uint16_t attr = dir ? 0x8D55 : 0x0D55;
    // Bytes 0 to 3 of the XA field, the owner ids, stay zero from the memset.
    p[xa + 4] = (uint8_t)(attr >> 8);
    p[xa + 5] = (uint8_t)attr;
    p[xa + 6] = 'X';
    p[xa + 7] = 'A';
    return len;
}

void put_volume_date(uint8_t *p) {
    std::memcpy(p, kVolumeDate, 16);
    p[16] = 0;
}

}  // namespace

bool disc_valid_file_name(const std::string &name) {
    size_t dot = name.find('.');
    // A valid name has exactly one dot, a stem of 1 to 8 characters and an extension of 0 to 3, so
    // "A." passes and "README" fails.
    if (dot == std::string::npos || dot == 0 || dot > 8 || name.size() - dot - 1 > 3) return false;
    if (name.find('.', dot + 1) != std::string::npos) return false;
    for (size_t i = 0; i < name.size(); i++) {
        char c = name[i];
        if (i == dot) continue;
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

bool disc_build_volume(const std::string &volume_id, std::vector<DiscFile> files, uint32_t trailing_blocks,
                       DiscVolume *out, std::string *error) {
    // Sorting by byte order makes the directory name-ordered and puts duplicates next to each
    // other, which the check below relies on. files is taken by value, so the caller's list is not
    // reordered.
    std::sort(files.begin(), files.end(), [](const DiscFile &a, const DiscFile &b) { return a.name < b.name; });
    for (size_t i = 0; i < files.size(); i++) {
        if (!disc_valid_file_name(files[i].name)) {
            *error = "invalid ISO 9660 file name \"" + files[i].name + "\" (8.3, A-Z 0-9 _)";
            return false;
        }
        if (i && files[i].name == files[i - 1].name) {
            *error = "duplicate file name \"" + files[i].name + "\"";
            return false;
        }
    }
    for (char c : volume_id) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') || volume_id.size() > 32) {
            *error = "invalid volume identifier \"" + volume_id + "\"";
            return false;
        }
    }

    std::vector<uint32_t> file_lba;
    uint32_t next = kFirstFileLba;
    for (const DiscFile &f : files) {
        file_lba.push_back(next);
        // A file with no data still takes one block.
        next += std::max<uint32_t>(1, blocks_for(f.data.size()));
    }
    // The sum is done in 64 bits so a huge trailing_blocks cannot wrap. 360000 blocks is 80 × 60 ×
    // 75.
    if (next + (uint64_t)trailing_blocks > 360000u) {
        *error = "volume larger than 80 minutes";
        return false;
    }
    const uint32_t total = next + trailing_blocks;

    out->blocks.assign((size_t)total * kUserSize, 0);
    out->submodes.assign(total, kSubmodeData);
    auto block = [&](uint32_t lba) { return out->blocks.data() + (size_t)lba * kUserSize; };

    // Root directory: ".", "..", then the files.
    uint8_t *root = block(kRootLba);
    size_t pos = 0;
    // The names 0 and 1 are the ISO forms of "." and "..". Both point at the root because there is
    // only one directory.
    const uint8_t self = 0, parent = 1;
    pos += put_dir_record(root + pos, &self, 1, kRootLba, kUserSize, true);
    pos += put_dir_record(root + pos, &parent, 1, kRootLba, kUserSize, true);
    for (size_t i = 0; i < files.size(); i++) {
        std::string id = files[i].name + ";1";
        // This is the worst-case record size (with the padding byte included), because the whole
        // root must fit in one sector.
        if (pos + 33 + id.size() + 1 + 14 > kUserSize) {
            *error = "too many files for one directory sector";
            return false;
        }
        pos += put_dir_record(root + pos, (const uint8_t *)id.data(), id.size(), file_lba[i],
                              (uint32_t)files[i].data.size(), false);
    }
    out->submodes[kRootLba] = kSubmodeData | kSubmodeEndOfRecord | kSubmodeEndOfFile;

    // Path tables: the root alone.
    for (int big = 0; big < 2; big++) {
        uint8_t *pt = block(big ? kPathTableMLba : kPathTableLLba);
        pt[0] = 1;
        if (big) {
            put_be32(pt + 2, kRootLba);
            pt[7] = 1;
        } else {
            put_le32(pt + 2, kRootLba);
            pt[6] = 1;
        }
        out->submodes[big ? kPathTableMLba : kPathTableLLba] = kSubmodeData | kSubmodeEndOfRecord | kSubmodeEndOfFile;
    }

    // Primary volume descriptor.
    uint8_t *pvd = block(kPvdLba);
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    put_text(pvd + 8, 32, "PLAYSTATION");
    put_text(pvd + 40, 32, volume_id);
    // The volume size counts trailing_blocks as well.
    put_both32(pvd + 80, total);
    put_both16(pvd + 120, 1);
    put_both16(pvd + 124, 1);
    put_both16(pvd + 128, (uint16_t)kUserSize);
    // 10 is the path table size: one 8-byte entry, a 1-byte name and 1 padding byte.
    put_both32(pvd + 132, 10);
    put_le32(pvd + 140, kPathTableLLba);
    put_be32(pvd + 148, kPathTableMLba);
    put_dir_record(pvd + 156, &self, 1, kRootLba, kUserSize, true);
    // This overrides the length of 48 written by put_dir_record, and the next line clears the 14
    // XA bytes that were written.
    pvd[156] = 34;  // the root record inside the descriptor carries no system-use field
    std::memset(pvd + 156 + 34, 0, 14);
    put_text(pvd + 190, 128, "");
    put_text(pvd + 318, 128, "PSXVESK");
    put_text(pvd + 446, 128, "PSXVESK");
    put_text(pvd + 574, 128, "PLAYSTATION");
    put_text(pvd + 702, 37 * 3, "");
    put_volume_date(pvd + 813);
    put_volume_date(pvd + 830);
    std::memcpy(pvd + 847, "0000000000000000", 16);
    std::memcpy(pvd + 864, "0000000000000000", 16);
    pvd[881] = 1;
    std::memcpy(pvd + 1024, "CD-XA001", 8);
    // Only end of record is set here because the terminator that follows ends the descriptor set.
    out->submodes[kPvdLba] = kSubmodeData | kSubmodeEndOfRecord;

    uint8_t *term = block(kTerminatorLba);
    term[0] = 255;
    std::memcpy(term + 1, "CD001", 5);
    term[6] = 1;
    out->submodes[kTerminatorLba] = kSubmodeData | kSubmodeEndOfRecord | kSubmodeEndOfFile;

    for (size_t i = 0; i < files.size(); i++) {
        // The rest of a file's last block stays zero.
        if (!files[i].data.empty()) std::memcpy(block(file_lba[i]), files[i].data.data(), files[i].data.size());
        // An empty file's single block is flagged as its last.
        uint32_t last = file_lba[i] + std::max<uint32_t>(1, blocks_for(files[i].data.size())) - 1;
        out->submodes[last] = kSubmodeData | kSubmodeEndOfRecord | kSubmodeEndOfFile;
    }
    return true;
}

}  // namespace psx_disc
