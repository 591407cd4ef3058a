// gangflash-cli against gangflash-sim over real pseudo-terminals.
#include <gtest/gtest.h>

#include <signal.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>
#include <set>

#include "ops/driverfile.h"
#include "ops/fwupgrade.h"
#include "sim_process.h"

namespace {

struct CliRun {
    int exitCode;
    std::string out;
    std::string err;
};

// `home`, when given, is the program folder the CLI runs with (its side files).
// Without one it gets a fresh folder of its own, so no run sees another's records or logs.
CliRun runCli(const QStringList& args, const QString& home = {}) {
    QProcess cli;
    QTemporaryDir own;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GANGFLASH_HOME", home.isEmpty() ? own.path() : home);
    cli.setProcessEnvironment(env);
    cli.start(GANGFLASH_CLI, args);
    cli.waitForFinished(30000);
    return {cli.exitCode(), cli.readAllStandardOutput().toStdString(),
            cli.readAllStandardError().toStdString()};
}

void installDriver(const QString& home) {
    const std::array<std::uint8_t, 16> key{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    const std::vector<std::uint8_t> data(400, 0x3C);
    const auto file =
        gf::ops::makeDriverFile(data, {{{64, 10}, {74, 10}, {84, 10}, {94, 10}, {104, 10}}}, key);
    const std::filesystem::path folder =
        std::filesystem::path(home.toStdString()) / gf::ops::kDriverFolder;
    std::filesystem::create_directories(folder);
    QFile out(QString::fromStdString((folder / gf::ops::kDriverFile).string()));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<qint64>(file.size()));
}

TEST(CliIdentify, FindsEveryBoxOnItsChannelInFileOrder) {
    SimProcess sim(4);
    ASSERT_EQ(sim.devices().size(), 4U);
    const QString dir = QFileInfo(sim.configFile()).path();
    const CliRun run = runCli({"--json", "run", "--config", dir, "identify"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["found"], 4);
    ASSERT_EQ(j["channels"].size(), 4U);
    for (int i = 0; i < 4; ++i) {
        const auto& c = j["channels"][static_cast<std::size_t>(i)];
        EXPECT_EQ(c["channel"], i + 1);
        EXPECT_EQ(c["device"], sim.devices()[static_cast<std::size_t>(i)]);
        EXPECT_EQ(c["result"], "ok");
        EXPECT_EQ(c["message"], "Found Device : RZ700MSP V1.00!");
    }
    // The information log goes to stderr with --json.
    EXPECT_NE(run.err.find("C4: Found Device : RZ700MSP V1.00!"), std::string::npos);
}

TEST(CliIdentify, ForeignBoxesFailTheRun) {
    SimProcess sim(2, {"--model", "OTHER V1"});
    const QString dir = QFileInfo(sim.configFile()).path();
    const CliRun run = runCli({"run", "--config", dir, "identify"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("C2: 未找到设备！"), std::string::npos) << run.out;
}

// An absent adapter in the middle of the list keeps its channel and its reason; the boxes
// after it are still found, and the run is not a success.
TEST(CliIdentify, APortThatCannotBeOpenedIsNamedAndTheRestAreFound) {
    SimProcess sim(2);
    QTemporaryDir work;
    QFile config(work.path() + "/ConfigDvg.ini");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(("ports\n[Connection]\nDEV1=" + sim.devices()[0] +
                  "\nDEV2=/dev/gangflash-absent\nDEV3=" + sim.devices()[1] + "\n")
                     .c_str());
    config.close();
    const CliRun run = runCli({"--json", "run", "--config", work.path(), "identify"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["found"], 2);
    ASSERT_EQ(j["channels"].size(), 3U);
    const auto& absent = j["channels"][1];
    EXPECT_EQ(absent["port"], "/dev/gangflash-absent");
    EXPECT_EQ(absent["result"], "not opened");
    EXPECT_NE(absent["message"].get<std::string>().find("/dev/gangflash-absent"),
              std::string::npos);
    EXPECT_EQ(j["channels"][0]["result"], "ok");
    EXPECT_EQ(j["channels"][2]["result"], "ok");
    // Text mode ends with one line per channel.
    const CliRun text = runCli({"run", "--config", work.path(), "identify"});
    EXPECT_NE(text.out.find("C2 /dev/gangflash-absent not opened"), std::string::npos) << text.out;
}

// A small Intel HEX image in a temporary folder.
QString writeFirmware(const QTemporaryDir& dir) {
    const QString path = dir.path() + "/app.hex";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(":020000040000FA\n:10C00000000102030405060708090A0B0C0D0E0FB8\n:00000001FF\n");
    return path;
}

// Every way a box can fail a download, over real pseudo-terminals: its channel is "failed"
// with the outcome and status of what happened, the healthy box beside it is "ok", and the
// exit status is 1. (A silent box takes its 25 s watchdog and a line error cannot be made on a
// pseudo-terminal; the station bench covers both.)
TEST(CliRun, EveryFailurePathIsAFailedChannel) {
    struct Case {
        const char* fault;
        const char* outcome;
        int status;
    };
    const Case cases[] = {
        {"2:status=load:0x2C", "failed", 0x2C}, {"2:badcheck=3", "failed", 0x23},
        {"2:repeat=3", "failed", 0x20},         {"2:short=3", "failed", 0x20},
        {"2:hangup=3", "hung up", 0x102},
    };
    QTemporaryDir work;
    const QString image = writeFirmware(work);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        SimProcess sim(2, {"--fault", c.fault});
        const QString dir = QFileInfo(sim.configFile()).path();
        const CliRun run = runCli({"--json", "run", "--config", dir, "--chip", "MSP430F135x",
                                   "--image", image, "download"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const auto j = nlohmann::json::parse(run.out);
        EXPECT_EQ(j["channels"][0]["result"], "ok");
        const auto& bad = j["channels"][1];
        EXPECT_EQ(bad["result"], "failed");
        EXPECT_EQ(bad["outcome"], c.outcome);
        EXPECT_EQ(bad["status"], c.status);
    }
}

TEST(CliRun, DownloadThenVerifyWithOneFaultyBox) {
    SimProcess sim(4, {"--fault", "3:status=verify:52"});
    QTemporaryDir work;
    const QString dir = QFileInfo(sim.configFile()).path();
    const QString image = writeFirmware(work);
    const QStringList base{"--json", "run",         "--config", dir,
                           "--chip", "MSP430F135x", "--image",  image};
    const CliRun download = runCli(base + QStringList{"download"});
    ASSERT_EQ(download.exitCode, 0) << download.err;
    auto j = nlohmann::json::parse(download.out);
    EXPECT_EQ(j["found"], 4);
    for (const auto& c : j["channels"]) {
        EXPECT_EQ(c["message"], "Download Success!");
    }
    const CliRun verify = runCli(base + QStringList{"--trace", work.path() + "/trace", "program"});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    const CliRun check = runCli(base + QStringList{"verify"});
    EXPECT_EQ(check.exitCode, 1);
    j = nlohmann::json::parse(check.out);
    for (const auto& c : j["channels"]) {
        const bool faulty = c["channel"] == 3;
        EXPECT_EQ(c["result"], faulty ? "failed" : "ok");
        EXPECT_EQ(c["message"], faulty ? "芯片校验和不正确！" : "Main Flash Verification Success!");
    }
    EXPECT_TRUE(QFile::exists(work.path() + "/trace/channel1.trace"));
}

TEST(CliMonitor, CountsTheBoxesOwnCycles) {
    SimProcess sim(3, {"--cycles", "10", "--cycle-ms", "20", "--fault", "2:ng=5"});
    QTemporaryDir work;
    const QString dir = QFileInfo(sim.configFile()).path();
    const CliRun run = runCli({"--json", "run", "--config", dir, "--chip", "MSP430F135x", "--image",
                               writeFirmware(work), "monitor", "--results", "30"});
    EXPECT_EQ(run.exitCode, 1) << run.err;  // two chips failed
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["total_ok"], 28);
    EXPECT_EQ(j["total_ng"], 2);
    EXPECT_EQ(j["channels"][1]["ng"], 2);
    EXPECT_EQ(j["channels"][0]["ok"], 10);
}

// Boxes that are all gone report nothing more: monitoring ends instead of waiting for
// results that cannot come.
TEST(CliMonitor, EndsWhenEveryBoxIsGone) {
    SimProcess sim(1, {"--cycles", "10", "--fault", "1:hangup=2"});
    QTemporaryDir work;
    const QString dir = QFileInfo(sim.configFile()).path();
    const CliRun run = runCli({"--json", "run", "--config", dir, "--chip", "MSP430F135x", "--image",
                               writeFirmware(work), "monitor", "--results", "5"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["channels"][0]["outcome"], "hung up");
}

// A file with bad lines or no data is not the image the operator meant: nothing is sent.
TEST(CliRun, ADamagedOrEmptyImageIsRefusedBeforeAnythingIsSent) {
    SimProcess sim(1);
    QTemporaryDir work;
    const QString dir = QFileInfo(sim.configFile()).path();
    const std::pair<const char*, const char*> files[] = {
        {"bad.hex", ":10C00000000102030405060708090A0B0C0D0E0F00\n:00000001FF\n"},
        {"empty.hex", ""},
        {"no-data.hex", ":00000001FF\n"},
    };
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        QFile file(work.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        const CliRun run = runCli({"--json", "run", "--config", dir, "--chip", "MSP430F135x",
                                   "--image", file.fileName(), "download"});
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("nothing was sent"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("查找设备"), std::string::npos);  // no port was opened
    }
}

// An image built for a sibling part (F5529 code from 0x4400 on an F5521, whose flash starts
// at 0x8000) is no success anywhere: load, project create and run refuse it with the range
// named, unless the outside bytes are allowed.
TEST(CliRun, AnImageOutsideTheChipIsRefusedUnlessAllowed) {
    SimProcess sim(1);
    QTemporaryDir work;
    const QString dir = QFileInfo(sim.configFile()).path();
    const QString image = GANGFLASH_EXAMPLES "/counter-f5529.hex";
    const CliRun load = runCli({"--json", "load", image, "--chip", "MSP430F5521"});
    EXPECT_EQ(load.exitCode, 1);
    const auto j = nlohmann::json::parse(load.out);
    ASSERT_EQ(j["outside"].size(), 1U);
    EXPECT_EQ(j["outside"][0]["first"], 0x4400);
    EXPECT_EQ(j["outside"][0]["last"], 0x47FF);
    EXPECT_EQ(runCli({"load", image, "--chip", "MSP430F5521", "--allow-outside"}).exitCode, 0);
    EXPECT_EQ(runCli({"project", "create", "-o", work.path() + "/x.pob", "--chip", "MSP430F5521",
                      "--image", image})
                  .exitCode,
              1);
    EXPECT_FALSE(QFile::exists(work.path() + "/x.pob"));
    const QStringList run{"--json", "run",         "--config", dir,
                          "--chip", "MSP430F5521", "--image",  image};
    const CliRun refused = runCli(run + QStringList{"download"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("0x004400-0x0047ff"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("查找设备"), std::string::npos);  // no port was opened
    const CliRun allowed = runCli(run + QStringList{"--allow-outside", "download"});
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
}

TEST(CliProject, CreateShowAndDownloadFromIt) {
    SimProcess sim(2);
    QTemporaryDir work;
    const QString dir = QFileInfo(sim.configFile()).path();
    const QString pob = work.path() + "/job.pob";
    for (const QString chip : {"MSP430F135x", "MSPM0G3507xx"}) {
        SCOPED_TRACE(chip.toStdString());
        const QStringList create{"project",       "create", "-o",       pob,
                                 "--chip",        chip,     "--image",  writeFirmware(work),
                                 "--count-limit", "25",     "--serial", "0x100",
                                 "--address",     "0xF000"};
        const bool first = !QFileInfo::exists(pob);
        // A project that is there is replaced only on purpose.
        EXPECT_EQ(runCli(create).exitCode, first ? 0 : 2);
        const CliRun replaced = runCli(create + QStringList{"--force"});
        ASSERT_EQ(replaced.exitCode, 0) << replaced.err << replaced.out;
        const CliRun show = runCli({"--json", "project", "show", pob});
        ASSERT_EQ(show.exitCode, 0) << show.err;
        const auto j = nlohmann::json::parse(show.out);
        EXPECT_EQ(j["result"], 0);
        EXPECT_EQ(j["serial_start"], 0x100);  // a number, not its text
        EXPECT_EQ(j["chip"], chip.toStdString());
        EXPECT_EQ(j["count_limit"], 25);
        const QStringList download{"--json", "run", "--config", dir, "--project", pob, "download"};
        if (chip.startsWith("MSPM0")) {
            // Without the programming driver the boxes could program nothing: refused.
            const CliRun refused = runCli(download, work.path());
            EXPECT_EQ(refused.exitCode, 1) << refused.err;
            EXPECT_NE(refused.err.find("MSPM0LXFDRV.WDR"), std::string::npos) << refused.err;
            const auto refusedJson = nlohmann::json::parse(refused.out);
            for (const auto& c : refusedJson["channels"]) {
                EXPECT_EQ(c["result"], "not tried");
            }
            installDriver(work.path());
        }
        const CliRun run = runCli(download, work.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto result = nlohmann::json::parse(run.out);
        for (const auto& c : result["channels"]) {
            EXPECT_EQ(c["message"], "Download Success!");
            EXPECT_EQ(c["status"], 0);
        }
    }
}

TEST(CliUpgrade, TenBoxesReassembleThePackedImage) {
    SimProcess sim(10);
    QTemporaryDir work;
    const QString dir = QFileInfo(sim.configFile()).path();
    std::vector<std::uint8_t> image(9000);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
    }
    const QString bin = work.path() + "/fw.bin";
    QFile out(bin);
    out.open(QIODevice::WriteOnly);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
    out.close();
    const QString fwr = work.path() + "/RZ700MSP.FWR";
    ASSERT_EQ(runCli({"fw", "pack", bin, "--end", "0x2BFF", "-o", fwr}).exitCode, 0);
    const CliRun run = runCli({"--json", "run", "--config", dir, "upgrade", "--fw", fwr});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["found"], 10);
    const auto expected = gf::ops::transferredImage(image, 8);
    for (int box = 1; box <= 10; ++box) {
        const QString report = dir + "/box" + QString::number(box) + ".firmware";
        // The box writes its report once it has taken the finishing request.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(report); }, 5000)) << box;
        QFile got(report);
        ASSERT_TRUE(got.open(QIODevice::ReadOnly)) << box;
        const QByteArray bytes = got.readAll();
        ASSERT_GE(bytes.size(), static_cast<qsizetype>(expected.size()));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data())))
            << box;
    }
}

// RZ700MSP.FWR in `work`, packed by the CLI from a 9000-byte image of one byte value.
QString packUpgrade(const QTemporaryDir& work, std::uint8_t value) {
    const std::vector<std::uint8_t> image(9000, value);
    const QString bin = work.path() + "/fw.bin";
    QFile out(bin);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
    out.close();
    const QString fwr = work.path() + "/RZ700MSP.FWR";
    EXPECT_EQ(runCli({"fw", "pack", bin, "--end", "0x2BFF", "-o", fwr}).exitCode, 0);
    return fwr;
}

// A box with the generic model is upgraded by discovery; even a command that only
// identifies must let that upgrade end, or the box is left with half its firmware.
TEST(CliUpgrade, IdentifyWaitsForTheUpgradeDiscoveryStarted) {
    SimProcess sim(1, {"--model", "Dravix200XXX V0.1"});
    QTemporaryDir work;
    const QString dir = QFileInfo(sim.configFile()).path();
    const QString fwr = packUpgrade(work, 0x5A);
    const CliRun run = runCli({"--json", "run", "--config", dir, "identify"}, work.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto channel = nlohmann::json::parse(run.out)["channels"][0];
    EXPECT_EQ(channel["result"], "ok");
    EXPECT_EQ(channel["message"], "Firmware 1 Upgrade Completed!");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir + "/box1.firmware"); }, 5000));
}

// The upgrade command's verdict per box includes the upgrade discovery gave it.
TEST(CliUpgrade, EachGenericBoxGetsItsOwnVerdict) {
    SimProcess sim(2, {"--model", "Dravix200XXX V0.1", "--fault", "2:hangup=3"});
    QTemporaryDir work;
    const QString dir = QFileInfo(sim.configFile()).path();
    const QString fwr = packUpgrade(work, 0x11);
    const CliRun run = runCli({"--json", "run", "--config", dir, "upgrade", "--fw", fwr});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["channels"][0]["result"], "ok") << run.out << run.err;
    EXPECT_EQ(j["channels"][1]["outcome"], "hung up");
}

TEST(CliUnplug, BoxGoneMidDownloadEndsOnlyItsChannel) {
    SimProcess sim(4, {"--fault", "4:hangup=3"});
    QTemporaryDir work;
    const QString dir = QFileInfo(sim.configFile()).path();
    const QStringList base{"--json", "run",         "--config", dir,
                           "--chip", "MSP430F5529", "--image",  writeFirmware(work)};
    const CliRun run = runCli(base + QStringList{"download"});
    EXPECT_EQ(run.exitCode, 1);
    const auto j = nlohmann::json::parse(run.out);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(j["channels"][static_cast<std::size_t>(i)]["message"], "Download Success!");
    }
    EXPECT_EQ(j["channels"][3]["result"], "failed");
    EXPECT_NE(j["channels"][3]["message"].get<std::string>().find("hung up"), std::string::npos);
    // The next discovery finds the three boxes that remain; the gone one cannot be opened.
    const CliRun again = runCli({"--json", "run", "--config", dir, "identify"});
    const auto k = nlohmann::json::parse(again.out);
    EXPECT_EQ(k["found"], 3);
    EXPECT_NE(again.err.find("Error opening serial port"), std::string::npos);
}

TEST(CliUnplug, BoxGoneMidAutoProgramOrUpgrade) {
    QTemporaryDir work;
    std::vector<std::uint8_t> image(6000, 0x42);
    QFile out(work.path() + "/fw.bin");
    out.open(QIODevice::WriteOnly);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
    out.close();
    const QString fwr = work.path() + "/up.fwr";
    ASSERT_EQ(
        runCli({"fw", "pack", work.path() + "/fw.bin", "--end", "0x2BFF", "-o", fwr}).exitCode, 0);
    const std::vector<QStringList> commands{
        {"--chip", "MSP430F5529", "--image", writeFirmware(work), "auto"},
        {"upgrade", "--fw", fwr}};
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(' ').toStdString());
        SimProcess sim(3, {"--fault", "2:hangup=4"});
        const QString dir = QFileInfo(sim.configFile()).path();
        const CliRun run = runCli(QStringList{"--json", "run", "--config", dir} + command);
        EXPECT_EQ(run.exitCode, 1);
        const auto j = nlohmann::json::parse(run.out);
        EXPECT_EQ(j["channels"][0]["result"], "ok");
        EXPECT_EQ(j["channels"][1]["result"], "failed");
        EXPECT_EQ(j["channels"][2]["result"], "ok");
    }
}

TEST(CliPorts, ListsTheConfiguredPorts) {
    SimProcess sim(3);
    const QString dir = QFileInfo(sim.configFile()).path();
    const CliRun run = runCli({"--json", "ports", "--config", dir});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["source"], "config");
    EXPECT_EQ(j["ports"].get<std::vector<std::string>>(), sim.devices());
}

// A file name in a legacy code page (GBK "固件" and a stray 0xFF) is bytes that are no
// UTF-8. QProcess can only pass UTF-8 arguments, so a shell spells the name out.
TEST(CliJson, FileNameThatIsNoUtf8GivesValidJsonWithReplacementCharacters) {
    QTemporaryDir work;
    const std::string gbkName = "\xB9\xCC\xBC\xFE\xFF.hex";
    const std::string image = work.path().toStdString() + "/" + gbkName;
    ASSERT_EQ(std::rename(writeFirmware(work).toStdString().c_str(), image.c_str()), 0);
    const QString pob = work.path() + "/job.pob";
    QProcess cli;
    cli.start("/bin/sh", {"-c",
                          "exec \"$0\" --json project create -o \"$1\" --chip MSP430F135x "
                          "--image \"$2/$(printf '\\271\\314\\274\\376\\377').hex\"",
                          GANGFLASH_CLI, pob, work.path()});
    cli.waitForFinished(30000);
    std::remove(image.c_str());  // QTemporaryDir cannot name it to remove it
    const std::string out = cli.readAllStandardOutput().toStdString();
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString() << out;
    ASSERT_TRUE(nlohmann::json::accept(out)) << out;
    const std::string name = nlohmann::json::parse(out)["file_name"];
    EXPECT_TRUE(name.starts_with("\xEF\xBF\xBD")) << name;  // U+FFFD for 0xB9
    EXPECT_TRUE(name.ends_with("\xEF\xBF\xBD\xEF\xBF\xBD.hex")) << name;

    // The project keeps the name as it was; showing it again gives valid JSON too.
    const CliRun show = runCli({"--json", "project", "show", pob});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    ASSERT_TRUE(nlohmann::json::accept(show.out)) << show.out;
    EXPECT_EQ(nlohmann::json::parse(show.out)["file_name"], name);
}

}  // namespace

namespace {

nlohmann::json jsonOf(const CliRun& run) {
    return nlohmann::json::parse(run.out, nullptr, false);
}

// Host-side numbers go on across processes: the second run of the same project starts after
// the first run's last number, every chip of a gang has its own, and every unit is recorded.
TEST(CliRecords, NumbersGoOnInTheNextRunAndEveryUnitIsRecorded) {
    SimProcess sim(2);
    QTemporaryDir work;
    const QString dir = QFileInfo(sim.configFile()).path();
    const QString pob = work.path() + "/job.pob";
    ASSERT_EQ(
        runCli({"project", "create", "-o", pob, "--chip", "MSP430F135x", "--image",
                writeFirmware(work), "--serial", "0x100", "--address", "0xF000", "--online-serial"})
            .exitCode,
        0);
    for (int run = 0; run < 2; ++run) {
        const CliRun r = runCli({"--json", "run", "--config", dir, "--project", pob, "--station",
                                 "line-7", "--lot", "L42", "auto"},
                                work.path());
        ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    }
    const auto records = jsonOf(runCli({"--json", "records"}, work.path()));
    ASSERT_TRUE(records.contains("records")) << records;
    std::set<std::uint32_t> serials;
    for (const auto& r : records["records"]) {
        EXPECT_EQ(r["result"], "ok");
        EXPECT_EQ(r["source"], "auto");
        EXPECT_EQ(r["job"], "job.pob");
        EXPECT_EQ(r["station"], "line-7");
        EXPECT_EQ(r["lot"], "L42");
        serials.insert(r["serial"].get<std::uint32_t>());
    }
    EXPECT_EQ(serials, (std::set<std::uint32_t>{0x100, 0x101, 0x102, 0x103}));
    const auto yield = jsonOf(runCli({"--json", "yield"}, work.path()));
    EXPECT_EQ(yield["total"]["units"], 4);
    EXPECT_EQ(yield["total"]["ok"], 4);
    EXPECT_EQ(yield["channels"].size(), 2U);
    const CliRun one = runCli({"records", "--serial", "0x102", "--csv"}, work.path());
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 2) << one.out;  // header + one
    // Reading records never makes a record file: a missing one is an error.
    QTemporaryDir empty;
    EXPECT_EQ(runCli({"records"}, empty.path()).exitCode, 2);
}

// A monitor run killed in the middle of its shift: every result it showed before the kill is
// in the records, and `monitor --project` downloaded the project before following the boxes.
TEST(CliRecords, AKilledMonitorLosesNoResultItShowed) {
    SimProcess sim(3, {"--cycles", "400", "--cycle-ms", "1"});
    QTemporaryDir work;
    const QString dir = QFileInfo(sim.configFile()).path();
    const QString pob = work.path() + "/job.pob";
    ASSERT_EQ(runCli({"project", "create", "-o", pob, "--chip", "MSP430F135x", "--image",
                      writeFirmware(work)})
                  .exitCode,
              0);
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GANGFLASH_HOME", work.path());
    cli.setProcessEnvironment(env);
    cli.start(GANGFLASH_CLI,
              {"run", "--config", dir, "--project", pob, "monitor", "--results", "1000"});
    int shown = 0;
    std::string pending;
    while (shown < 300 && cli.waitForReadyRead(20000)) {
        pending += cli.readAllStandardOutput().toStdString();
        for (std::size_t nl = pending.find('\n'); nl != std::string::npos;
             nl = pending.find('\n')) {
            if (pending.substr(0, nl).find("Progrmming Completed") != std::string::npos) {
                ++shown;
            }
            pending.erase(0, nl + 1);
        }
    }
    ASSERT_GE(shown, 300) << "the monitor showed too few results";
    ::kill(static_cast<pid_t>(cli.processId()), SIGKILL);
    cli.waitForFinished(10000);
    const auto records = jsonOf(runCli({"--json", "records"}, work.path()));
    ASSERT_TRUE(records.contains("records")) << records;
    EXPECT_GE(records["records"].size(), static_cast<std::size_t>(shown));
    EXPECT_LT(records["records"].size(), 1200U);
}

}  // namespace

namespace {

// The three programs say their version; usage errors are status 2 before anything is done;
// the virtual boxes never replace a configuration that is already there.
TEST(CliUsage, VersionsUsageErrorsAndAConfigurationNeverReplaced) {
    for (const char* program : {GANGFLASH_CLI, GANGFLASH_SIM}) {
        QProcess p;
        p.start(program, {"--version"});
        p.waitForFinished(10000);
        EXPECT_EQ(p.exitCode(), 0) << program;
        EXPECT_TRUE(
            p.readAllStandardOutput().startsWith(QFileInfo(program).fileName().toUtf8() + " "))
            << program;
    }
    EXPECT_EQ(runCli({"run", "--config", "/nonexistent-folder", "identify"}).exitCode, 2);
    EXPECT_EQ(runCli({"chip", "MSP430F5529", "--json", "--bogus"}).exitCode, 2);
    QTemporaryDir line;
    QFile config(line.path() + "/ConfigDvg.ini");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[Connection]\nTOTDEV=1\nDEV1=ttyUSB0\n");
    config.close();
    QProcess sim;
    sim.start(GANGFLASH_SIM, {"--boxes", "1", "--dir", line.path()});
    sim.waitForFinished(10000);
    EXPECT_EQ(sim.exitCode(), 2);
    EXPECT_TRUE(sim.readAllStandardError().contains("exists already"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_EQ(config.readAll(), QByteArray("[Connection]\nTOTDEV=1\nDEV1=ttyUSB0\n"));
    QProcess bad;
    bad.start(GANGFLASH_SIM, {"--boxes", "11", "--dir", line.path() + "/x"});
    bad.waitForFinished(10000);
    EXPECT_EQ(bad.exitCode(), 2);
}

}  // namespace

namespace {

// SIGTERM or Ctrl-C in the middle of a shift that follows the boxes until interrupted
// (--results 0): the ports close, the JSON still comes (marked interrupted) with what each
// channel reached, and the exit status says which signal ended it.
TEST(CliSignals, AnInterruptedShiftStillReportsItsChannels) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        SimProcess sim(2, {"--cycles", "100000", "--cycle-ms", "5"});
        QTemporaryDir work;
        const QString dir = QFileInfo(sim.configFile()).path();
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GANGFLASH_HOME", work.path());
        cli.setProcessEnvironment(env);
        cli.start(GANGFLASH_CLI, {"run", "--config", dir, "--chip", "MSP430F135x", "--image",
                                  writeFirmware(work), "monitor", "--results", "0", "--json"});
        QByteArray log;
        cli.setReadChannel(QProcess::StandardError);  // with --json the log goes there
        while (!log.contains("Progrmming Completed") && cli.waitForReadyRead(20000)) {
            log += cli.readAllStandardError();
        }
        ASSERT_TRUE(log.contains("Progrmming Completed")) << log.toStdString();
        ::kill(static_cast<pid_t>(cli.processId()), signal);
        ASSERT_TRUE(cli.waitForFinished(20000));
        EXPECT_EQ(cli.exitCode(), 128 + signal);
        const auto j =
            nlohmann::json::parse(cli.readAllStandardOutput().toStdString(), nullptr, false);
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(j["interrupted"], true);
        EXPECT_EQ(j["channels"].size(), 2U);
        EXPECT_GT(j["total_ok"].get<int>(), 0);
    }
}

}  // namespace

namespace {

// Ports named on the command line replace ConfigDvg.ini, in the order given.
TEST(CliPorts, PortsNamedOnTheLineAreTheChannelsInOrder) {
    SimProcess sim(2);
    const auto& d = sim.devices();
    ASSERT_EQ(d.size(), 2U);
    const CliRun run =
        runCli({"--json", "run", "--port", QString::fromStdString(d[1]), "--port",
                "/dev/nonexistent-port", "--port", QString::fromStdString(d[0]), "identify"});
    const auto j = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << run.err;
    ASSERT_EQ(j["channels"].size(), 3U);
    EXPECT_EQ(j["channels"][0]["device"], d[1]);
    EXPECT_EQ(j["channels"][0]["result"], "ok");
    EXPECT_EQ(j["channels"][1]["result"], "not opened");
    EXPECT_EQ(j["channels"][2]["device"], d[0]);
    EXPECT_EQ(run.exitCode, 1);  // a named port that cannot be opened fails the run
}

}  // namespace
