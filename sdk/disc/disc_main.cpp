// psx_disc_writer: writes a raw disc image and its cue sheet: a Mode 2 Form 1 data track
// holding SYSTEM.CNF for a boot executable plus any further files, and optionally a CD-DA
// track from raw PCM (16-bit little-endian stereo, 44.1 kHz) after a two-second pregap.
//
//   psx_disc_writer --bin <out.bin> --cue <out.cue> --exe NAME.EXE=<path>
//                   [--volume ID] [--file NAME.EXT=<path>]... [--audio <pcm>]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "sdk/disc/disc_iso.h"
#include "sdk/disc/disc_sector.h"

namespace fs = std::filesystem;
using namespace psx_disc;

namespace {

// Two seconds of empty blocks after the last file, as mastered discs carry.
constexpr uint32_t kPostgapBlocks = 150;

// The whole file is read into memory. An empty file succeeds with empty data.
bool read_file(const std::string &path, std::vector<uint8_t> *out, std::string *error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    // bad() reports only hard read errors, not the end of file that ends the copy.
    if (f.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

// Writes next to the target and renames over it, so a failure leaves no half-written file.
bool write_file_atomic(const std::string &path, const void *data, size_t size, std::string *error) {
    // An existing file with the .tmp name is overwritten.
    std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) {
            *error = "cannot create " + tmp;
            return false;
        }
        f.write((const char *)data, (std::streamsize)size);
        // Flushing makes buffered write errors show up in the stream state before the check.
        f.flush();
        if (!f) {
            *error = "cannot write " + tmp;
            f.close();
            std::remove(tmp.c_str());
            return false;
        }
    }
    std::error_code ec;
    // rename replaces an existing target, so the old file stays until the new one is complete.
    fs::rename(tmp, path, ec);
    if (ec) {
        *error = "cannot rename " + tmp + " to " + path + ": " + ec.message();
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// The spec is split at the first '=', and both sides must be non-empty. "A.EXE=x=y" gives the name
// "A.EXE" and the path "x=y".
bool split_file_arg(const std::string &spec, std::string *name, std::string *path) {
    size_t eq = spec.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == spec.size()) return false;
    *name = spec.substr(0, eq);
    *path = spec.substr(eq + 1);
    return true;
}

// Exit code 2 marks misuse, while fail returns 1.
int usage() {
    std::cerr << "usage: psx_disc_writer --bin <out.bin> --cue <out.cue> --exe NAME.EXE=<path> "
                 "[--volume ID] [--file NAME.EXT=<path>]... [--audio <pcm>]\n";
    return 2;
}

// Uses 75 frames per second: 4650 frames is 62 s, giving "01:02:00".
std::string cue_time(uint32_t frames) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", frames / 75 / 60, frames / 75 % 60, frames % 75);
    return buf;
}

int fail(const std::string &msg) {
    std::cerr << "psx_disc_writer: " << msg << "\n";
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::string bin_path, cue_path, volume = "PSXVESK", exe_name;
    std::vector<DiscFile> files;
    std::vector<uint8_t> audio;
    bool have_audio = false;
    // Every option takes a value, so a final option without one is a usage error. Repeated --bin,
    // --cue, --volume or --audio keep the last value, and --file accumulates.
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (arg == "--bin") {
            bin_path = value;
        } else if (arg == "--cue") {
            cue_path = value;
        } else if (arg == "--volume") {
            volume = value;
        } else if (arg == "--audio") {
            std::string error;
            if (!read_file(value, &audio, &error)) return fail(error);
            // Each 16-bit stereo frame is 4 bytes.
            if (audio.empty() || audio.size() % 4) return fail(value + ": PCM must be whole 16-bit stereo frames");
            if (audio.size() > 700u * 1024u * 1024u) return fail(value + ": audio longer than a disc");
            have_audio = true;
        } else if (arg == "--exe" || arg == "--file") {
            std::string name, path, error;
            if (!split_file_arg(value, &name, &path)) return usage();
            DiscFile f;
            f.name = name;
            if (!read_file(path, &f.data, &error)) return fail(error);
            if (arg == "--exe") {
                if (!exe_name.empty()) return fail("only one --exe");
                // The header alone is 2048 bytes, so a shorter file cannot be an executable.
                if (f.data.size() < 2048 || std::memcmp(f.data.data(), "PS-X EXE", 8) != 0)
                    return fail(path + " is not a PS-X EXE");
                exe_name = name;
            }
            // The executable is stored on the disc like any other file.
            files.push_back(std::move(f));
        } else {
            return usage();
        }
    }
    if (bin_path.empty() || cue_path.empty() || exe_name.empty()) return usage();

    // The boot BIOS reads TCB, EVENT and STACK as hex, so EVENT = 10 means 16. A SYSTEM.CNF also
    // passed with --file causes a duplicate-name error.
    std::string cnf = "BOOT = cdrom:\\" + exe_name + ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    files.push_back({"SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});

    DiscVolume volume_blocks;
    std::string error;
    if (!disc_build_volume(volume, files, kPostgapBlocks, &volume_blocks, &error)) return fail(error);

    const uint32_t data_sectors = volume_blocks.block_count();
    // Rounds up; the last partial sector stays zero because raw starts zeroed.
    const uint32_t audio_sectors = (uint32_t)((audio.size() + kRawSectorSize - 1) / kRawSectorSize);
    const uint32_t total = data_sectors + (have_audio ? kPregapFrames + audio_sectors : 0);
    if (total > 360000u) return fail("image longer than 80 minutes");
    std::vector<uint8_t> raw((size_t)total * kRawSectorSize);
    // Each logical block becomes a raw Form 1 sector carrying its LBA and submode.
    for (uint32_t lba = 0; lba < data_sectors; lba++) {
        disc_encode_form1(raw.data() + (size_t)lba * kRawSectorSize, lba, volume_blocks.submodes[lba],
                          volume_blocks.blocks.data() + (size_t)lba * kUserSize);
    }
    // The cue names the bin by file name only, so both must sit in the same directory.
    std::string cue = "FILE \"" + fs::path(bin_path).filename().string() +
                      "\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
    if (have_audio) {
        // The pregap's silence is part of the file (INDEX 00), then the samples.
        std::memcpy(raw.data() + (size_t)(data_sectors + kPregapFrames) * kRawSectorSize, audio.data(), audio.size());
        // INDEX 00 marks the start of the pregap and INDEX 01 the first sample, kPregapFrames
        // later.
        cue += "  TRACK 02 AUDIO\r\n    INDEX 00 " + cue_time(data_sectors) + "\r\n    INDEX 01 " +
               cue_time(data_sectors + kPregapFrames) + "\r\n";
    }
    // The bin is written first, so a failed cue write leaves the new bin in place.
    if (!write_file_atomic(bin_path, raw.data(), raw.size(), &error)) return fail(error);
    if (!write_file_atomic(cue_path, cue.data(), cue.size(), &error)) return fail(error);
    return 0;
}
