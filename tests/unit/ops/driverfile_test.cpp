/*
 * Tests DriverImage, which takes a scrambled driver file, checks it and hands out the routine for
 * each operation. The files here are built by makeDriverFile from a data area, five {offset,
 * length} routine entries and a 16-byte key. take and load return a list of messages that is empty
 * on success. On refusal the image reports not valid or usable, length 0 and empty routines. The
 * cases cover corrupt files, routines lying outside the file, routines too long for the request
 * that carries them (routineRoom), and naming the refused file in messages.
 */
#include "ops/driverfile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/bytes.h"
#include "base/random.h"
#include "link/framing.h"
#include "link/requests.h"
#include "ops/operation.h"

namespace {

using namespace gf::ops;

// A fixed key, so every built file is reproducible.
const std::array<std::uint8_t, 16> kKey{9, 8, 7,    6,    5,    4,    3,    2,
                                        1, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

std::vector<std::uint8_t> goodFile() {
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 3);
    }
    // Entry offsets count from the file start, where data byte 0 sits at offset 64. The entries
    // are, in order, blank check, verify, erase, program and NONMAIN write.
    return makeDriverFile(data, {{{64, 8}, {72, 8}, {80, 8}, {88, 8}, {96, 16}}}, kKey);
}

TEST(DriverFile, GoodFileUnscramblesAndGivesRoutines) {
    DriverImage driver;
    EXPECT_TRUE(driver.take(goodFile()).empty());
    EXPECT_TRUE(driver.valid());
    // A file built around 300 data bytes is 404 bytes long.
    EXPECT_EQ(driver.length(), 404U);
    const auto erase = driver.routine(OP_ERASE);
    ASSERT_EQ(erase.size(), 8U);
    EXPECT_EQ(erase[0], static_cast<std::uint8_t>(16 * 3));  // data byte 16 sits at file offset 80
    // The NONMAIN entry is 16 bytes and the program entry 8. No entry serves OP_READ_MAIN, so its
    // routine is empty.
    EXPECT_EQ(driver.routine(OP_WRITE_CONFIG).size(), 16U);
    EXPECT_EQ(driver.routine(OP_PROGRAM_INFO).size(), 8U);
    EXPECT_TRUE(driver.routine(OP_READ_MAIN).empty());
}

TEST(DriverFile, CorruptFilesAreReported) {
    const std::string corrupted = "Driver Data Check Error, File may be corrupted!";
    auto badMagic = goodFile();
    // A wrong first byte, one flipped bit and one extra byte all give the same single message.
    badMagic[0] = 'X';
    auto badCheck = goodFile();
    badCheck[200] ^= 0x01;
    auto badLength = goodFile();
    badLength.push_back(0);
    for (const auto* file : {&badMagic, &badCheck, &badLength}) {
        DriverImage driver;
        EXPECT_EQ(driver.take(*file), std::vector<std::string>{corrupted});
        EXPECT_FALSE(driver.valid());
    }
    DriverImage driver;
    // 20000 zero bytes are refused and leave the length at 0.
    EXPECT_FALSE(driver.take(std::vector<std::uint8_t>(20000, 0)).empty());
    EXPECT_EQ(driver.length(), 0U);
}

// A driver file whose routines all sit at the start of its data area, with the given lengths
// (blank check, verify, erase, program, NONMAIN write).
std::vector<std::uint8_t> fileWithRoutines(const std::array<std::uint16_t, 5>& lengths,
                                           std::size_t dataSize = 8200) {
    // 8200 data bytes leave room for every routine length tried here, all starting at offset 64.
    std::vector<std::uint8_t> data(dataSize, 0x3C);
    std::array<std::array<std::uint16_t, 2>, 5> entries{};
    for (std::size_t e = 0; e < entries.size(); ++e) {
        entries[e] = {64, lengths[e]};
    }
    return makeDriverFile(data, entries, kKey);
}

// Builds the request that carries the operation's routine, as the station does, and says
// whether it could be sealed for sending.
bool requestGoesOut(std::uint8_t operation, std::span<const std::uint8_t> routine) {
    // An all-0xFF 0x20000-byte image and a default record; only the routine's length matters for
    // whether sealPacket succeeds.
    std::vector<std::uint8_t> packet(gf::link::kPacketBufferSize);
    const std::vector<std::uint8_t> image(0x20000, 0xFF);
    gf::link::RecordValues record;
    gf::SeededRandom random(1);
    // Programming and NONMAIN writing have their own builders, and every other operation goes out
    // as an exec request.
    switch (operation) {
        case OP_PROGRAM_MAIN:
            gf::link::buildProgramMain(packet, 0, record, image, routine, random);
            break;
        case OP_WRITE_CONFIG:
            gf::link::buildWriteNonmain(packet, record, image, routine, random);
            break;
        default:
            gf::link::buildExec(packet, gf::link::EXEC_ERASE, record, {}, routine, random);
    }
    return gf::link::sealPacket(packet) != 0;
}

TEST(DriverFile, EveryRoutineFitsTheRequestThatCarriesIt) {
    const struct {
        std::uint8_t operation;
        std::size_t entry;
        const char* name;
    } routines[] = {
        {OP_BLANK_CHECK, 0, "blank check"},
        {OP_VERIFY_MAIN, 1, "verify"},
        {OP_ERASE, 2, "erase"},
        {OP_PROGRAM_MAIN, 3, "program"},
        {OP_WRITE_CONFIG, 4, "NONMAIN write"},
    };
    for (const auto& r : routines) {
        const std::size_t room = routineRoom(r.operation);
        std::array<std::uint16_t, 5> lengths{8, 8, 8, 8, 8};
        // A routine of exactly routineRoom bytes must load and still let its request be sealed.
        lengths[r.entry] = static_cast<std::uint16_t>(room);
        DriverImage fits;
        EXPECT_TRUE(fits.take(fileWithRoutines(lengths)).empty()) << r.name;
        EXPECT_TRUE(fits.usable()) << r.name;
        ASSERT_EQ(fits.routine(r.operation).size(), room) << r.name;
        EXPECT_TRUE(requestGoesOut(r.operation, fits.routine(r.operation))) << r.name;

        // One byte more and the request could not be sent: the file is refused whole.
        lengths[r.entry] = static_cast<std::uint16_t>(room + 1);
        const auto tooLong = fileWithRoutines(lengths);
        std::vector<std::uint8_t> longRoutine(room + 1);
        EXPECT_FALSE(requestGoesOut(r.operation, longRoutine)) << r.name;
        DriverImage refused;
        // The second argument names the file, and it appears quoted in the refusal message.
        const auto messages = refused.take(tooLong, "drv/X.WDR");
        ASSERT_EQ(messages.size(), 1U) << r.name;
        EXPECT_NE(messages[0].find("\"drv/X.WDR\""), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(std::string("the ") + r.name + " routine"), std::string::npos)
            << messages[0];
        EXPECT_FALSE(refused.usable()) << r.name;
        EXPECT_EQ(refused.length(), 0U) << r.name;
        // Refusing one routine empties them all, not just the one that was too long.
        for (const auto& other : routines) {
            EXPECT_TRUE(refused.routine(other.operation).empty()) << r.name;
        }
    }
    // Information programming carries the main programming routine.
    std::vector<std::uint8_t> file = fileWithRoutines({8, 8, 8, 20, 8});
    DriverImage driver;
    driver.take(file);
    EXPECT_EQ(driver.routine(OP_PROGRAM_INFO).size(), 20U);
}

TEST(DriverFile, ARoutineOutsideTheFileRefusesIt) {
    // With 300 data bytes the file is 404 bytes long, as in goodFile.
    std::vector<std::uint8_t> data(300, 1);
    const std::array<std::uint16_t, 2> fine{64, 8};
    const struct {
        const char* what;
        std::array<std::uint16_t, 2> verify;
    } cases[] = {
        {"starts past the end", {404, 1}},
        {"ends one byte past the end", {300, 105}},
        {"wraps a 16-bit offset", {0xFFFF, 2}},
    };
    for (const auto& c : cases) {
        DriverImage driver;
        const auto messages =
            driver.take(makeDriverFile(data, {{fine, c.verify, fine, fine, fine}}, kKey));
        ASSERT_EQ(messages.size(), 1U) << c.what;
        // Without a path argument, the message names the default driver file name.
        EXPECT_NE(messages[0].find("MSPM0LXFDRV.WDR"), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find("the verify routine"), std::string::npos) << messages[0];
        EXPECT_FALSE(driver.usable()) << c.what;
        EXPECT_TRUE(driver.routine(OP_ERASE).empty()) << c.what;
    }
    // Ending exactly at the end of the file, or an empty entry anywhere, is fine.
    for (const auto verify :
         {std::array<std::uint16_t, 2>{300, 104}, std::array<std::uint16_t, 2>{0xFFFF, 0}}) {
        DriverImage driver;
        EXPECT_TRUE(
            driver.take(makeDriverFile(data, {{fine, verify, fine, fine, fine}}, kKey)).empty());
        EXPECT_TRUE(driver.usable());
        EXPECT_EQ(driver.routine(OP_VERIFY_MAIN).size(), verify[1]);
    }
}

TEST(DriverFile, LoadNamesTheFileItRefuses) {
    const auto folder = std::filesystem::temp_directory_path() / "gangflash-driverfile-test";
    std::filesystem::create_directories(folder / kDriverFolder);
    // A 5000-byte program routine is longer than its request can carry, so the file is refused.
    const auto file = fileWithRoutines({8, 8, 8, 5000, 8});
    std::ofstream(folder / kDriverFolder / kDriverFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    DriverImage driver;
    const auto messages = driver.load(folder, "MSPM0G3507xx");
    // Removed before the assertions, because a failing ASSERT returns early and would leave the
    // folder behind.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(messages.size(), 1U);
    const std::string path = (folder / kDriverFolder / kDriverFile).string();
    // load reports the full path it read, in quotes.
    EXPECT_NE(messages[0].find("\"" + path + "\""), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("program routine"), std::string::npos) << messages[0];
    EXPECT_FALSE(driver.usable());
    EXPECT_TRUE(driver.routine(OP_PROGRAM_MAIN).empty());
}

TEST(DriverFile, OnlyMspm0ChipsHaveADriver) {
    DriverImage driver;
    // A chip outside the listed family gets the fixed two-line message without any file being
    // looked up.
    const auto messages = driver.load("/nonexistent-gangflash", "MSP430F149x");
    EXPECT_EQ(messages, (std::vector<std::string>{"Error Chip or Driver not exists!",
                                                  "为发现指定的驱动文件，请确认！"}));
    for (const char* chip : {"MSPM0C1104xx", "MSPM0G3507xx", "MSPM0L1306xx"}) {
        // All three chip names look for the same driver file under kDriverFolder and report it
        // missing.
        const auto missing = driver.load("/nonexistent-gangflash", chip);
        ASSERT_EQ(missing.size(), 1U);
        EXPECT_EQ(missing[0],
                  "File \"/nonexistent-gangflash/OrbelnDRVs/MSPM0LXFDRV.WDR\" is not exists, "
                  "please check it!");
    }
}

}  // namespace
