// The sample disc image: every raw sector checked by an independent checker (Python, from
// ECMA-130), read back by libcdio's tools and converted through CHD by chdman; and the
// writer's handling of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "sdk/sdk_elf.h"

using namespace sdk_test;
namespace fs = std::filesystem;

namespace {

// The checker takes either a .cue, when it reports data and audio sectors apart, or a bare .bin,
// when it reports one total; both forms are run below.
const std::string kChecker = std::string(PSX_SOURCE_DIR) + "/tests/sdk/sdk_disc_check.py";

// Wraps an argument in single quotes so that the shell passes a path holding spaces as one word.
std::string quote(const std::string &s) { return "'" + s + "'"; }

// cd-info's listing may print names in either case, so the output is lower-cased before searching;
// the cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return s;
}

// Leftovers of an earlier run are deleted first, so each test sees only the files it writes
// itself.
fs::path fresh_dir(const std::string &name) {
    fs::path dir = build_path(name.c_str());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void write_bytes(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

// The writer's path comes from the build definition when one is given; otherwise it is looked up
// under the build directory.
std::string writer() {
#ifdef PSX_DISC_WRITER
    return PSX_DISC_WRITER;
#else
    return build_path("sdk/disc/psx_disc_writer");
#endif
}

}  // namespace

// The data track is as long as the ISO volume says (its postgap included).
TEST(SdkDisc, EverySectorPassesTheIndependentChecker) {
    std::vector<uint8_t> image = read_file(disc_bin_path());
    // Sector 16 holds the primary volume descriptor, so the image must reach past it before le32
    // reads there.
    ASSERT_GT(image.size(), 17u * 2352u);
    ASSERT_EQ(image.size() % 2352u, 0u);
    // 2352-byte raw sectors; 24 skips sync (12), header (4) and subheader (8) to the user data,
    // and 80 is the volume space size in the descriptor, here 16 * 2352 + 24 + 80 = 37736 bytes
    // into the file.
    uint32_t volume_blocks = le32(image, 16u * 2352u + 24u + 80u);
    EXPECT_EQ(image.size() / 2352u, volume_blocks);
    int status = 0;
    // Given the cue the checker splits data from audio sectors; given the bin it counts all
    // sectors. With one data track both totals equal the volume size.
    std::string out = run_command("python3 " + quote(kChecker) + " " + quote(disc_cue_path()), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, std::to_string(volume_blocks) + " data sectors ok, 0 audio sectors\n");
    out = run_command("python3 " + quote(kChecker) + " " + quote(disc_bin_path()), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, std::to_string(volume_blocks) + " sectors ok\n");
}

// The checker must see damage to each part of a sector.
TEST(SdkDisc, CheckerCatchesDamageInEachField) {
    // Offsets within a sector follow the Mode 2 Form 1 layout: sync 0-11, header 12-15, subheader
    // 16-23, user data 24-2071, EDC 2072-2075, P parity 2076-2247, Q parity 2248-2351. A flip in
    // the user data shows up as an EDC error.
    std::vector<uint8_t> image = read_file(disc_bin_path());
    ASSERT_GT(image.size(), 22u * 2352u);
    const struct {
        uint32_t offset;
        const char *problem;
    } cases[] = {
        {5, "sync"},          {13, "header"},     {18, "subheader"}, {24 + 700, "EDC"},
        {2072, "EDC"},        {2076 + 9, "P parity"}, {2248 + 77, "Q parity"},
    };
    fs::path dir = fresh_dir("sdk_disc_damage");
    // Cutting to 22 sectors makes the damaged sector 21 the last one, which gives the expected "1
    // of 22 sectors bad".
    image.resize(22u * 2352u);  // the first sectors are enough, and keep the checker quick
    for (const auto &c : cases) {
        std::vector<uint8_t> copy = image;
        // Only bit 0x10 of one byte changes, so exactly one field of one sector is wrong in each
        // case.
        copy[21u * 2352u + c.offset] ^= 0x10;
        fs::path path = dir / "damaged.bin";
        write_bytes(path, copy);
        int status = 0;
        std::string out = run_command("python3 " + quote(kChecker) + " " + quote(path.string()), &status);
        EXPECT_EQ(status, 1) << c.offset;
        EXPECT_NE(out.find("sector 21: "), std::string::npos) << out;
        EXPECT_NE(out.find(c.problem), std::string::npos) << c.offset << ": " << out;
        EXPECT_NE(out.find("1 of 22 sectors bad"), std::string::npos) << out;
    }
    fs::remove_all(dir);
}

TEST(SdkDisc, CdInfoSeesAMode2TrackWithIso9660AndTheBootFiles) {
    fs::path cue = disc_cue_path();
    int status = 0;
    // Runs from the cue's directory because the cue names its bin by a bare file name; stderr is
    // merged so that errors show in the failure message.
    std::string out = run_command("cd " + quote(cue.parent_path().string()) +
                                      " && cd-info --iso9660 --no-device-info --no-header --cue-file " +
                                      quote(cue.filename().string()) + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Mode 2"), std::string::npos) << out;
    EXPECT_NE(out.find("ISO 9660"), std::string::npos) << out;
    EXPECT_NE(lower(out).find("system.cnf"), std::string::npos) << out;
    EXPECT_NE(lower(out).find("sample.exe"), std::string::npos) << out;
}

TEST(SdkDisc, FilesHoldTheBootConfigurationAndTheExe) {
    std::vector<uint8_t> image = read_file(disc_bin_path());
    ASSERT_FALSE(image.empty());
    std::vector<uint8_t> user;
    // Copies the 2048 user bytes at offset 24 of each whole sector into a plain ISO with 2048-byte
    // sectors, which iso-read can open; a trailing partial sector would be dropped.
    for (size_t s = 0; s + 2352 <= image.size(); s += 2352) user.insert(user.end(), image.begin() + s + 24, image.begin() + s + 24 + 2048);
    fs::path dir = fresh_dir("sdk_disc_files");
    write_bytes(dir / "user.iso", user);
    int status = 0;
    std::string out = run_command("iso-read -i " + quote((dir / "user.iso").string()) + " -e \"/SYSTEM.CNF;1\" -o " +
                                      quote((dir / "system.cnf").string()) + " 2>&1",
                                  &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<uint8_t> cnf = read_file((dir / "system.cnf").string());
    // SYSTEM.CNF must match byte for byte, CRLF line ends included.
    EXPECT_EQ(std::string(cnf.begin(), cnf.end()),
              "BOOT = cdrom:\\SAMPLE.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n");
    out = run_command("iso-read -i " + quote((dir / "user.iso").string()) + " -e \"/SAMPLE.EXE;1\" -o " +
                          quote((dir / "sample.exe").string()) + " 2>&1",
                      &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(read_file((dir / "sample.exe").string()), read_file(sample_exe_path()));
    fs::remove_all(dir);
}

TEST(SdkDisc, ChdRoundTripGivesBackTheSameBytes) {
    fs::path dir = fresh_dir("sdk_disc_chd");
    int status = 0;
    // createcd and extractcd must give back exactly the bytes of the original bin.
    std::string out = run_command("chdman createcd -f -i " + quote(disc_cue_path()) + " -o " +
                                      quote((dir / "sample.chd").string()) + " 2>&1",
                                  &status);
    ASSERT_EQ(status, 0) << out;
    out = run_command("chdman extractcd -f -i " + quote((dir / "sample.chd").string()) + " -o " +
                          quote((dir / "back.cue").string()) + " -ob " + quote((dir / "back.bin").string()) + " 2>&1",
                      &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<uint8_t> back = read_file((dir / "back.bin").string());
    std::vector<uint8_t> image = read_file(disc_bin_path());
    EXPECT_EQ(back.size(), image.size());
    EXPECT_TRUE(back == image);
    fs::remove_all(dir);
}

TEST(SdkDisc, WriterIsReproducible) {
    fs::path dir = fresh_dir("sdk_disc_again");
    int status = 0;
    // Run again with the build's arguments, the writer must produce byte-for-byte the same bin and
    // cue as the built disc.
    std::string out = run_command(quote(writer()) + " --bin " + quote((dir / "sample.bin").string()) + " --cue " +
                                      quote((dir / "sample.cue").string()) + " --volume SAMPLE --exe SAMPLE.EXE=" +
                                      quote(sample_exe_path()) + " 2>&1",
                                  &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(read_file((dir / "sample.bin").string()) == read_file(disc_bin_path()));
    EXPECT_TRUE(read_file((dir / "sample.cue").string()) == read_file(disc_cue_path()));
    fs::remove_all(dir);
}

// With --audio a CD-DA track follows the data track after two seconds of silence.
TEST(SdkDisc, AudioTrackFollowsTheDataTrack) {
    fs::path dir = fresh_dir("sdk_disc_audio");
    std::vector<uint8_t> pcm;
    // i % 100 runs 0..99, so v goes from -15000 to 99 * 300 - 15000 = 14700 and repeats every 100
    // samples: 44100 / 100 = 441 Hz. Each sample is stored little-endian for left and right, 4
    // bytes a frame, 176400 bytes in all.
    for (uint32_t i = 0; i < 44100; i++) {  // one second of a 441 Hz sawtooth, both channels
        int16_t v = (int16_t)((int32_t)(i % 100) * 300 - 15000);
        for (int ch = 0; ch < 2; ch++) {
            pcm.push_back((uint8_t)v);
            pcm.push_back((uint8_t)((uint16_t)v >> 8));
        }
    }
    write_bytes(dir / "tone.raw", pcm);
    int status = 0;
    std::string out = run_command(quote(writer()) + " --bin " + quote((dir / "a.bin").string()) + " --cue " +
                                      quote((dir / "a.cue").string()) + " --exe SAMPLE.EXE=" + quote(sample_exe_path()) +
                                      " --audio " + quote((dir / "tone.raw").string()) + " 2>&1",
                                  &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<uint8_t> image = read_file((dir / "a.bin").string());
    // data is the track 1 length from the volume descriptor; audio rounds the PCM up to whole
    // sectors: 176400 / 2352 = 75 exactly.
    uint32_t data = le32(image, 16u * 2352u + 24u + 80u), audio = (uint32_t)((pcm.size() + 2351) / 2352);
    // 150 sectors are two seconds at 75 sectors a second, the silent gap between the tracks.
    ASSERT_EQ(image.size(), (size_t)(data + 150 + audio) * 2352u);
    EXPECT_TRUE(std::all_of(image.begin() + data * 2352u, image.begin() + (data + 150) * 2352u,
                            [](uint8_t b) { return b == 0; }));
    // The PCM must follow the gap verbatim; with a partial last sector its padding is not checked
    // here.
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), image.begin() + (data + 150) * 2352u));
    // Turns a sector count into MM:SS:FF at 75 frames a second and 4500 a minute, so 225 gives
    // 00:03:00.
    auto msf = [](uint32_t f) {
        char b[16];
        std::snprintf(b, sizeof b, "%02u:%02u:%02u", f / 4500, f / 75 % 60, f % 75);
        return std::string(b);
    };
    std::vector<uint8_t> cue = read_file((dir / "a.cue").string());
    // INDEX 00 of track 2 starts at the end of the data track, and INDEX 01 starts 150 sectors
    // later.
    EXPECT_EQ(std::string(cue.begin(), cue.end()),
              "FILE \"a.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n"
              "    INDEX 00 " + msf(data) + "\r\n    INDEX 01 " + msf(data + 150) + "\r\n");
    out = run_command("python3 " + quote(kChecker) + " " + quote((dir / "a.cue").string()), &status);
    EXPECT_EQ(status, 0) << out;
    // The checker counts the gap sectors as audio, hence 150 + audio.
    EXPECT_EQ(out, std::to_string(data) + " data sectors ok, " + std::to_string(150 + audio) + " audio sectors\n");
    out = run_command("cd " + quote(dir.string()) + " && cd-info --no-device-info --no-header --cue-file a.cue 2>&1",
                      &status);
    EXPECT_NE(out.find("CD-ROM Track List (1 - 2)"), std::string::npos) << out;
    EXPECT_NE(out.find(" audio "), std::string::npos) << out;
    // The && makes status nonzero if either chdman step fails; createcd's output is dropped, so on
    // failure only extractcd's output is shown.
    out = run_command("chdman createcd -f -i " + quote((dir / "a.cue").string()) + " -o " +
                          quote((dir / "a.chd").string()) + " >/dev/null 2>&1 && chdman extractcd -f -i " +
                          quote((dir / "a.chd").string()) + " -o " + quote((dir / "b.cue").string()) + " -ob " +
                          quote((dir / "b.bin").string()) + " 2>&1",
                      &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(read_file((dir / "b.bin").string()) == image);
    fs::remove_all(dir);
}

TEST(SdkDisc, WriterRefusesBadInputAndWritesNothing) {
    fs::path dir = fresh_dir("sdk_disc_bad");
    // A file of 'x' bytes lacks a PS-X EXE header, and 6 bytes are not a whole number of 4-byte
    // 16-bit stereo frames.
    write_bytes(dir / "text.exe", std::vector<uint8_t>(4096, 'x'));
    write_bytes(dir / "odd.raw", std::vector<uint8_t>(6, 0));
    const std::string exe = sample_exe_path();
    const struct {
        std::string args;
        const char *message;
    } cases[] = {
        {"--exe SAMPLE.EXE=" + quote((dir / "missing.exe").string()), "cannot open"},
        {"--exe SAMPLE.EXE=" + quote((dir / "text.exe").string()), "is not a PS-X EXE"},
        {"--exe sample.exe=" + quote(exe), "invalid ISO 9660 file name"},
        {"--exe TOOLONGNAME.EXE=" + quote(exe), "invalid ISO 9660 file name"},
        {"--exe SAMPLE.EXE=" + quote(exe) + " --file SAMPLE.EXE=" + quote(exe), "duplicate file name"},
        {"--exe SAMPLE.EXE=" + quote(exe) + " --volume bad-id", "invalid volume identifier"},
        {"--exe SAMPLE.EXE=" + quote(exe) + " --audio " + quote((dir / "missing.raw").string()), "cannot open"},
        {"--exe SAMPLE.EXE=" + quote(exe) + " --audio " + quote((dir / "odd.raw").string()), "whole 16-bit stereo"},
        {"", "usage"},
    };
    for (const auto &c : cases) {
        int status = 0;
        std::string out = run_command(quote(writer()) + " --bin " + quote((dir / "o.bin").string()) + " --cue " +
                                          quote((dir / "o.cue").string()) + " " + c.args + " 2>&1",
                                      &status);
        EXPECT_NE(status, 0) << c.args;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << ": " << out;
        // After every refused case the output files, and the temporary .tmp name, must be absent,
        // so a refused run leaves nothing behind.
        EXPECT_FALSE(fs::exists(dir / "o.bin")) << c.args;
        EXPECT_FALSE(fs::exists(dir / "o.cue")) << c.args;
        EXPECT_FALSE(fs::exists(dir / "o.bin.tmp")) << c.args;
    }
    fs::remove_all(dir);
}
