/*
 * Tests that a project file (.pob) saved by one station comes back whole in another, and that a
 * broken or contradictory file is refused before any of it is applied. Most tests prepare a Bench,
 * pick a chip, fill its image with `pattern`, save with `saveProject` and load into a fresh Bench
 * with `loadProject`. Damaged files are made by decoding a good file with `store::readProject`,
 * altering the `ProjectData` or its setup record, and re-encoding with `store::writeProject`, so
 * the file stays well formed and only the planted fault remains. The RunLog tests write
 * `GenLogX.cfg`, then drive start-up, a timer tick and close, and read what reached `run.log`.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "bench.h"
#include "chip/catalogue.h"
#include "link/setup.h"
#include "store/project.h"

namespace {

using namespace gf;
using gf::test::Bench;
using enum chip::ControlId;

// Writes `a * 5 + 1`, cut to 8 bits, into every main address from `mainStart` through `mainEnd`
// inclusive. Neighbouring bytes therefore differ, so a shifted or shortened copy does not compare
// equal. For example, 0xF000 gives 0x4B001, stored as 0x01, and 0xF001 gives 0x06.
void pattern(Bench& b) {
    const auto& c = b.station().chip();
    auto main = b.station().image().main();
    for (std::uint32_t a = c.mainStart; a <= c.mainEnd; ++a) {
        main[a] = static_cast<std::uint8_t>(a * 5 + 1);
    }
}

// Saves a job with information memory, BSL memory, numbering, a count limit and power-on settings.
// It then checks that a bench showing another chip takes all of them from the file.
TEST(Projects, Msp430RoundTripWithInformationAndBsl) {
    Bench saved;
    saved.station().setCommandLineMode(true);
    saved.selectChip("MSP430F5529");
    pattern(saved);
    auto main = saved.station().image().main();
    main[0x1800] = 0x11;  // information memory
    main[0x1000] = 0x22;  // BSL memory
    saved.station().checkMain();
    saved.station().checkInfo();
    saved.station().checkBsl();
    saved.station().setControlChecked(ChkBoxEnPrtInfoEP, true);
    saved.station().setControlChecked(CheckBoxSN, true);
    saved.station().setControlText(SNEdit, "0x00000100");
    saved.station().setControlText(AddrEdit, "0xF000");
    saved.station().setControlChecked(ChkBoxOrder, true);
    saved.station().setControlChecked(CheckBoxCtrl, true);
    saved.station().setControlValue(SpinEditNum, 500);
    saved.station().setControlValue(SpinEditPowOn, 300);
    const auto path = saved.folder / "job.pob";
    // The file keeps the increment in 16 bits: one that does not fit is refused, not cut.
    saved.station().setControlText(GainEdit, "0x10001");
    EXPECT_FALSE(saved.station().saveProject(path));
    // A refused save leaves no file behind, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(path));
    saved.station().setControlText(GainEdit, "1");
    ASSERT_TRUE(saved.station().saveProject(path));

    Bench loaded;
    loaded.station().setCommandLineMode(true);
    loaded.selectChip("MSP430F149x");  // another chip on show
    EXPECT_EQ(loaded.station().loadProject(path), store::PROJECT_OK);
    const auto& a = saved.station().chip();
    const auto& b = loaded.station().chip();
    EXPECT_EQ(b.name, "MSP430F5529");
    EXPECT_EQ(b.sizeKib, a.sizeKib);
    EXPECT_EQ(b.mainStart, a.mainStart);
    EXPECT_EQ(b.mainEnd, a.mainEnd);
    EXPECT_EQ(b.infoStart, a.infoStart);
    EXPECT_EQ(b.family, a.family);
    EXPECT_EQ(b.variant, a.variant);
    EXPECT_TRUE(loaded.station().image().fileLoaded);
    // Compares only the main range of the saved chip. Bytes outside it, such as 0x1800 and 0x1000,
    // are checked one by one below.
    EXPECT_TRUE(std::equal(main.begin() + a.mainStart, main.begin() + a.mainEnd + 1,
                           loaded.station().image().main().begin() + a.mainStart));
    EXPECT_EQ(loaded.station().image().main()[0x1800], 0x11);
    EXPECT_EQ(loaded.station().image().main()[0x1000], 0x22);
    EXPECT_EQ(loaded.station().checksums().mainAcc32, saved.station().checksums().mainAcc32);
    const auto& controls = loaded.station().model().controls;
    EXPECT_TRUE(controls[CheckBoxSN].checked);
    EXPECT_EQ(controls[SNEdit].text, "0x00000100");
    // The address comes back as the stored number formatted to eight lowercase hex digits, not as
    // the "0xF000" that was typed.
    EXPECT_EQ(controls[AddrEdit].text, "0x0000f000");
    EXPECT_TRUE(controls[CheckBoxCtrl].checked);
    EXPECT_EQ(controls[SpinEditNum].value, 500);
    EXPECT_EQ(controls[SpinEditPowOn].value, 300);
    EXPECT_TRUE(controls[ChkBoxEnPrtInfoEP].checked);
    EXPECT_TRUE(controls[ChkBoxOrder].checked);  // the number's byte order
    EXPECT_EQ(loaded.station().model().mcuNameEdit, "MSP430F5529");
}

TEST(Projects, Mspm0RoundTripWithNonmainAndDataFlash) {
    Bench saved;
    saved.station().setCommandLineMode(true);
    saved.selectChip("MSPM0G3507xx");
    pattern(saved);
    saved.station().image().dataFlash()[10] = 0x5A;
    saved.station().image().nonmain()[0x20] = 0x77;
    saved.station().checkMain();
    saved.station().checkNonmain();
    saved.station().project().dataFlashOption = true;
    saved.station().setControlChecked(ChkBoxEnInfoEP, true);
    const auto path = saved.folder / "m0.pob";
    ASSERT_TRUE(saved.station().saveProject(path));

    Bench loaded;
    loaded.station().setCommandLineMode(true);
    // The loading bench never selected a chip, so the MSPM0 mode, geometry and selection checked
    // below can only have come from the file.
    EXPECT_EQ(loaded.station().loadProject(path), store::PROJECT_OK);
    EXPECT_TRUE(loaded.station().chip().mspm0Mode);
    EXPECT_EQ(loaded.station().chip().mainEnd, 0x1FFFFU);
    EXPECT_EQ(loaded.station().image().dataFlash()[10], 0x5A);
    EXPECT_EQ(loaded.station().image().nonmain()[0x20], 0x77);
    EXPECT_TRUE(loaded.station().project().dataFlashOption);
    EXPECT_TRUE(loaded.station().model().controls[ChkBoxEnInfoEP].checked);
    EXPECT_TRUE(loaded.station().chipSelected());
}

// Returns the whole file as bytes. A file that cannot be opened gives an empty vector, because its
// stream iterator starts at end.
std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the file with exactly these bytes. The temporary stream closes at the end of the
// statement, so the file is complete before anything reads it.
void writeAll(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A project whose image was changed in two bytes that cancel in every sum of the file is
// refused, and leaves the job loaded before it exactly as it was.
TEST(Projects, ADamagedProjectChangesNothing) {
    Bench other;
    other.station().setCommandLineMode(true);
    other.selectChip("MSP430F5529");
    pattern(other);
    other.station().checkMain();
    other.station().setControlChecked(CheckBoxCtrl, true);
    other.station().setControlValue(SpinEditNum, 77);
    const auto good = other.folder / "f5529.pob";
    ASSERT_TRUE(other.station().saveProject(good));
    store::ProjectData d;
    std::string reason;
    ASSERT_EQ(store::readProject(readAll(good), d, reason), store::PROJECT_OK);
    // Raising one byte by 1 and lowering the next by 1 leaves any plain byte total unchanged.
    d.main[0x100] = static_cast<std::uint8_t>(d.main[0x100] + 1);
    d.main[0x101] = static_cast<std::uint8_t>(d.main[0x101] - 1);
    const auto damaged = other.folder / "damaged.pob";
    // `writeProject` encodes the altered data afresh, so the file is well formed apart from the
    // changed image.
    writeAll(damaged, store::writeProject(d, other.random));

    Bench b;
    b.station().setCommandLineMode(true);
    b.selectChip("MSP430F149x");
    pattern(b);
    // Marks the bench as holding a loaded image, giving the failed load something it could
    // overwrite.
    b.station().image().fileLoaded = true;
    b.station().checkMain();
    const auto before = std::vector<std::uint8_t>(b.station().image().main().begin(),
                                                  b.station().image().main().end());
    const auto sums = b.station().checksums();
    EXPECT_EQ(b.station().loadProject(damaged), store::PROJECT_BAD_SUM);
    EXPECT_NE(b.log().back().find("does not match"), std::string::npos) << b.log().back();
    EXPECT_EQ(b.station().chip().name, "MSP430F149x");
    EXPECT_EQ(b.station().model().mcuNameEdit, "MSP430F149x");
    // The damaged file carries a checked count limit of 77, so an unchecked box shows none of its
    // settings were applied.
    EXPECT_FALSE(b.station().model().controls[CheckBoxCtrl].checked);
    EXPECT_EQ(b.station().checksums().mainAcc32, sums.mainAcc32);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), b.station().image().main().begin()));
    // The undamaged project still loads.
    EXPECT_EQ(b.station().loadProject(good), store::PROJECT_OK);
    EXPECT_EQ(b.station().chip().name, "MSP430F5529");
}

// A project is refused before anything changes when it names a chip its setup does not
// describe, or is larger than any project can be (a sparse giant is never read whole).
TEST(Projects, AForeignChipNameOrAGiantFileIsRefused) {
    Bench other;
    other.station().setCommandLineMode(true);
    other.selectChip("MSP430FR2433");
    pattern(other);
    other.station().checkMain();
    const auto good = other.folder / "fr.pob";
    ASSERT_TRUE(other.station().saveProject(good));
    store::ProjectData d;
    std::string reason;
    ASSERT_EQ(store::readProject(readAll(good), d, reason), store::PROJECT_OK);
    // Both names differ from the chip described by the file's setup block. The log must name the
    // rejected chip, and the fresh bench stays without a chip.
    for (const char* name : {"LSP430FR2433", "MSP430F5529"}) {
        SCOPED_TRACE(name);
        d.chipName = name;
        const auto renamed = other.folder / "renamed.pob";
        writeAll(renamed, store::writeProject(d, other.random));
        Bench b;
        b.station().setCommandLineMode(true);
        EXPECT_EQ(b.station().loadProject(renamed), store::PROJECT_BAD_SUM);
        EXPECT_NE(b.log().back().find(name), std::string::npos) << b.log().back();
        EXPECT_FALSE(b.station().chipSelected());
    }
    const auto giant = other.folder / "giant.pob";
    std::filesystem::copy_file(good, giant);
    // Grows the file to 3 GiB (3 << 30 bytes), which on most file systems takes no real space. The
    // result is -1 rather than a `store::` code, so the size is refused before the file is parsed.
    std::filesystem::resize_file(giant, std::uintmax_t{3} << 30);
    Bench b;
    b.station().setCommandLineMode(true);
    EXPECT_EQ(b.station().loadProject(giant), -1);
    EXPECT_NE(b.log().back().find("giant.pob"), std::string::npos) << b.log().back();
}

// An FR2xx/FR4xx project saved without the lock comes back without it, so no chip
// programmed from it is locked; ticking and unticking the lock gives the file's bytes back.
TEST(Projects, Fr2ProjectRestoresTheLockFromItsImage) {
    Bench saved;
    saved.station().setCommandLineMode(true);
    saved.selectChip("MSP430FR2111");
    pattern(saved);
    saved.station().checkMain();
    const auto path = saved.folder / "fr2.pob";
    ASSERT_TRUE(saved.station().saveProject(path));

    Bench b;
    b.station().setCommandLineMode(true);
    ASSERT_EQ(b.station().loadProject(path), store::PROJECT_OK);
    EXPECT_FALSE(b.station().model().controls[CheckBoxFuse].checked);
    const auto lock = [&] {
        const auto m = b.station().image().main();
        // The four bytes at 0xFF80..0xFF83 of the main image are where the lock is written.
        return std::vector<std::uint8_t>(m.begin() + 0xFF80, m.begin() + 0xFF84);
    };
    const auto own = lock();
    // The pattern must differ from the locked bytes, or the restore checks below could not tell
    // the two states apart.
    ASSERT_NE(own, std::vector<std::uint8_t>(4, 0x55));
    b.station().collectOptions();
    // With the lock unticked, collecting options leaves the file's own bytes in place.
    EXPECT_EQ(lock(), own);
    b.station().setControlChecked(CheckBoxFuse, true);
    b.station().collectOptions();
    EXPECT_EQ(lock(), std::vector<std::uint8_t>(4, 0x55));
    const auto lockedPath = b.folder / "fr2-locked.pob";
    ASSERT_TRUE(b.station().saveProject(lockedPath));
    b.station().setControlChecked(CheckBoxFuse, false);
    b.station().collectOptions();
    // Unticking the lock after ticking it puts back the bytes the project carried, not a fixed
    // default.
    EXPECT_EQ(lock(), own);
    // A project saved with the lock comes back with it.
    Bench c;
    c.station().setCommandLineMode(true);
    ASSERT_EQ(c.station().loadProject(lockedPath), store::PROJECT_OK);
    EXPECT_TRUE(c.station().model().controls[CheckBoxFuse].checked);
}

// The interface a project was saved with comes back, MSPM0's BSL included, with the lock
// box enabled as a click on that interface would leave it.
TEST(Projects, InterfaceChoiceSurvivesTheRoundTrip) {
    // Covers an MSPM0 chip and an MSP430 chip, because BSL is checked on each.
    for (const char* chipName : {"MSPM0G3507xx", "MSP430F5529"}) {
        SCOPED_TRACE(chipName);
        Bench saved;
        saved.station().setCommandLineMode(true);
        saved.selectChip(chipName);
        pattern(saved);
        saved.station().checkMain();
        saved.station().setControlChecked(RadioBtnBSL, true);
        const auto path = saved.folder / "bsl.pob";
        ASSERT_TRUE(saved.station().saveProject(path));
        Bench b;
        b.station().setCommandLineMode(true);
        ASSERT_EQ(b.station().loadProject(path), store::PROJECT_OK) << b.log().back();
        const auto& controls = b.station().model().controls;
        EXPECT_TRUE(controls[RadioBtnBSL].checked);
        EXPECT_FALSE(controls[RadioBtnJTAG].checked);
        // The lock box is disabled while BSL is the interface. Choosing JTAG below enables it
        // again.
        EXPECT_FALSE(controls[CheckBoxFuse].enabled);
        b.station().collectOptions();
        // Only the low three bits of `interfaceByte` are compared, and they must name BSL.
        EXPECT_EQ(b.station().optionFields().interfaceByte & 0x07, chip::kInterfaceBsl);
        b.station().setControlChecked(RadioBtnJTAG, true);
        EXPECT_TRUE(controls[CheckBoxFuse].enabled);
    }
}

TEST(Projects, FailedLoadsChangeNoImage) {
    Bench b;
    b.station().setCommandLineMode(true);
    b.selectChip("MSP430F149x");
    pattern(b);
    b.station().checkMain();
    const auto path = b.folder / "job.pob";
    ASSERT_TRUE(b.station().saveProject(path));
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Keeps the first half of a valid file, so the reader meets its end early.
    bytes.resize(bytes.size() / 2);
    const auto cut = b.folder / "cut.pob";
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A marker written after the save. Finding it unchanged after the failed load shows no part of
    // the cut file reached the image.
    b.station().image().main()[0xF000] = 0x99;
    EXPECT_EQ(b.station().loadProject(cut), store::PROJECT_BAD_SUM);
    EXPECT_EQ(b.station().image().main()[0xF000], 0x99);
    EXPECT_EQ(b.log().back().find("cut.pob: the file ends early") != std::string::npos, true);
    // Plain text lacks the project signature, so the load fails with `PROJECT_BAD_MAGIC` rather
    // than a sum error.
    std::ofstream(b.folder / "junk.pob") << "not a project";
    EXPECT_EQ(b.station().loadProject(b.folder / "junk.pob"), store::PROJECT_BAD_MAGIC);
}

TEST(Projects, SaveNeedsAChipAndAnImage) {
    Bench b;
    // A bench with no chip refuses to save. The only information shown is the prompt to choose a
    // chip model first.
    EXPECT_FALSE(b.station().saveProject(b.folder / "x.pob"));
    EXPECT_EQ(b.op.informations, std::vector<std::string>{"请先选择芯片型号！"});
}

}  // namespace

namespace {

TEST(RunLog, SettingsLoadedAtStartUpAndUsedAtClose) {
    Bench b;
    // In this file "Customer" picks naming 1 with definition `CusDef2` and the file `run.log`. The
    // settings take effect after `startUp` and the timer tick.
    std::ofstream(b.folder / "GenLogX.cfg")
        << "[ConfigLog]\nEnLog\nCustomer\nCusDef2\nSpcFile=run.log\n[EndCfg]\n";
    b.station().startUp();
    b.station().timer2Tick();
    EXPECT_EQ(b.station().logSettings().naming, 1);
    // Closing writes `run.log`, whose first line must be the header.
    b.station().closeHandler();
    std::ifstream in(b.folder / "run.log");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "Orbeln Log File!");
    const auto saved = [&b] {
        std::ifstream cfg(b.folder / "GenLogX.cfg");
        return std::string((std::istreambuf_iterator<char>(cfg)), {});
    };
    // The dialog opened and closed keeps the settings; switched to system naming, it saves
    // the four lines.
    b.station().showLogDialog();
    b.station().closeLogDialog();
    // Opening and closing the dialog without a change writes back the same text.
    EXPECT_EQ(saved(), "[ConfigLog]\nEnLog\nCustomer\nCusDef2\nSpcFile=run.log\n[EndCfg]\n");
    b.station().showLogDialog();
    b.station().logDialog().clickNaming(0);
    b.station().closeLogDialog();
    // With system naming, the customer definition and file name lines are dropped, leaving four
    // lines.
    EXPECT_EQ(saved(), "[ConfigLog]\nEnLog\nSystem\n[EndCfg]\n");
}

// The information log holds only the newest lines; the run log still gets every one.
TEST(RunLog, LinesTheLogLetGoOfStillReachTheRunLog) {
    Bench b;
    std::ofstream(b.folder / "GenLogX.cfg")
        << "[ConfigLog]\nEnLog\nCustomer\nCusDef1\nSpcFile=run.log\n[EndCfg]\n";
    b.station().startUp();
    b.station().timer2Tick();
    // 500 lines more than the information log keeps, so its first kept line must move past 0.
    const std::size_t lines = InfoLog::kKeptLines + 500;
    for (std::size_t i = 0; i < lines; ++i) {
        b.station().log().plain("line " + std::to_string(i));
    }
    ASSERT_GT(b.station().model().log.firstLine(), 0U);
    b.station().closeHandler();
    std::ifstream in(b.folder / "run.log");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The first and last lines both reach `run.log`, in order, even though the information log no
    // longer holds the first.
    EXPECT_NE(text.find("line 0\n"), std::string::npos);
    EXPECT_NE(text.find("line " + std::to_string(lines - 1) + "\n"), std::string::npos);
    EXPECT_LT(text.find("line 0\n"), text.find("line 1\n"));
    // No spill file remains after close.
    EXPECT_FALSE(std::filesystem::exists(b.folder / "InfoLog.spill"));
}

// A project whose map the buffers cannot hold, or whose fields contradict each other or the
// data it carries, is refused as damaged before any of it is applied.
TEST(Projects, AnInconsistentMapIsRefusedBeforeAnythingIsApplied) {
    Bench other;
    other.station().setCommandLineMode(true);
    other.selectChip("MSP430F5529");
    pattern(other);
    other.station().image().main()[0x1000] = 0x22;  // BSL data travels too
    other.station().checkMain();
    other.station().checkBsl();
    const auto good = other.folder / "f5529.pob";
    ASSERT_TRUE(other.station().saveProject(good));
    store::ProjectData original;
    std::string reason;
    ASSERT_EQ(store::readProject(readAll(good), original, reason), store::PROJECT_OK);

    struct Case {
        const char* name;
        void (*damage)(store::ProjectData&, link::RecordValues&);
        const char* field;
    };
    const Case cases[] = {
        {"start-above-end",
         [](store::ProjectData& d, link::RecordValues& r) {
             // Both the record and the data start one byte past the end, so the only fault left is
             // start above end.
             r.mainStart = d.mainStart = r.mainEnd + 1;
         },
         "main start"},
        {"end-beyond-image",
         [](store::ProjectData&, link::RecordValues& r) { r.mainEnd = 0x200000; }, "main end"},
        {"size-beyond-image",
         [](store::ProjectData& d, link::RecordValues& r) {
             // 2048 KiB is 0x200000 bytes. The data is padded to match, so only the size being too
             // large for the buffers remains.
             r.sizeKib = 2048;
             d.mainBytes = 0x200000;
             d.main.resize(d.mainBytes, 0xFF);
         },
         "main flash of 2048 KiB"},
        {"size-against-header", [](store::ProjectData&, link::RecordValues& r) { r.sizeKib = 64; },
         "main flash size"},
        {"info-against-data",
         [](store::ProjectData& d, link::RecordValues& r) { d.infoSize = r.infoSize = 1024; },
         "information section"},
        {"bsl-past-16-bits",
         [](store::ProjectData& d, link::RecordValues& r) {
             // The BSL start is set in both places and the end only in the record, giving the
             // range 0xFC00..0xFFFF.
             d.bslStart = r.bslStart = 0xFC00;
             r.bslEnd = 0xFFFF;
         },
         "BSL section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store::ProjectData d = original;
        // The config block is decoded, damaged and rebuilt with fresh sums. The fault is therefore
        // in the fields, not in the encoding.
        const std::vector<std::uint8_t> block(d.config.begin(), d.config.end());
        link::SetupValues setup = link::readSetupBlock(block);
        c.damage(d, setup.record);
        link::buildSetupBlock(d.config, setup.record, setup.block, other.random);
        const auto damaged = other.folder / (std::string(c.name) + ".pob");
        writeAll(damaged, store::writeProject(d, other.random));

        Bench b;
        b.station().setCommandLineMode(true);
        b.selectChip("MSP430F149x");
        const auto before = b.station().chip();
        EXPECT_EQ(b.station().loadProject(damaged), store::PROJECT_BAD_SUM);
        const std::string last = b.log().back();
        // The refusal message has the form "<path>: its <field>", naming the damaged field.
        EXPECT_NE(last.find(damaged.string() + ": its " + c.field), std::string::npos) << last;
        EXPECT_EQ(b.station().chip().name, "MSP430F149x");
        EXPECT_EQ(b.station().chip().mainStart, before.mainStart);
        EXPECT_EQ(b.station().chip().mainEnd, before.mainEnd);
        // The fresh bench never loaded a file, and the refused one must not make it think it had.
        EXPECT_FALSE(b.station().image().fileLoaded);
    }
}

// Every chip of the catalogue saves a project that passes its own map check.
TEST(Projects, EveryCatalogueChipsProjectLoadsBack) {
    Bench b;
    b.station().setCommandLineMode(true);
    b.installDriver();
    const auto path = b.folder / "chip.pob";
    // Every name in every series of the catalogue is selected in turn, and each reuses the same
    // path.
    for (const chip::Series& series : chip::catalogue()) {
        for (const std::string_view name : series.names) {
            SCOPED_TRACE(name);
            b.selectChip(name);
            // Saving needs an image as well as a chip, so one is marked loaded without file data.
            b.station().image().fileLoaded = true;
            b.station().checkMain();
            ASSERT_TRUE(b.station().saveProject(path));
            ASSERT_EQ(b.station().loadProject(path), store::PROJECT_OK) << b.log().back();
        }
    }
}

}  // namespace
