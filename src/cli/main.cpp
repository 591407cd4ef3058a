// gangflash-cli: the station without a window, for scripts and integrators.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <functional>

#include "commands.h"

int main(int argc, char** argv) {
    CLI::App cli{"gangflash station without a window"};
    cli.require_subcommand(1);
    // Run options are declared before the subcommands because each run subcommand's callback below
    // captures `run` by reference and writes the chosen command name into it during parsing.
    gf::cli::RunOptions run;
    bool json = false;
    // One string serves both `ports --config` and `run --config`. Only one top-level subcommand is
    // parsed, so at most one of them fills it. It reaches the commands as `common.configFolder`.
    std::string config;
    cli.add_flag("--json", json, "print one JSON object");
    bool quiet = false;
    cli.add_flag("-q,--quiet", quiet, "print no log lines, only the result");
    // Asking for the version makes the parser throw a success-type parse error. The catch below
    // then prints the version and returns status 0 rather than `kExitSetup`.
    cli.set_version_flag("--version", "gangflash-cli " GANGFLASH_VERSION);

    auto* ports = cli.add_subcommand("ports", "candidate ports in channel order");
    // The folder must exist at parse time, so a missing folder is reported by the parser and
    // `listPorts` never sees it.
    ports->add_option("--config", config, "folder whose ConfigDvg.ini lists the ports")
        ->check(CLI::ExistingDirectory);

    // `chips` takes no options and its pointer is not kept, so it is detected by name with
    // `got_subcommand` below.
    cli.add_subcommand("chips", "the chip catalogue");
    gf::cli::ChipOptions chipOptions;
    auto* chipCmd = cli.add_subcommand("chip", "a chip's memory map as the station applies it");
    chipCmd->add_option("NAME", chipOptions.name, "chip name")->required();
    chipCmd->add_option("--series", chipOptions.series, "series caption");
    chipCmd->add_option("--position", chipOptions.position, "place in the series list");

    gf::cli::LoadOptions load;
    auto* loadCmd = cli.add_subcommand("load", "load a firmware file as the window does");
    loadCmd->add_option("FILE", load.file, "firmware file")->required();
    loadCmd->add_option("--chip", load.chip, "chip name")->required();
    loadCmd->add_option("--out-bin", load.outBin, "save the image as binary");
    loadCmd->add_option("--out-txt", load.outTxt, "save the image as TI-TXT");
    loadCmd->add_flag("--abort-on-error", load.abortOnError, "stop at the first bad line");
    loadCmd->add_flag("--allow-outside", load.allowOutside,
                      "accept data outside the chip's memory (it is not loaded)");

    // `convert` gets its own `LoadOptions`. Its OUT path is sorted into `outBin` or `outTxt` by
    // extension only after parsing, and `convert.convert` is set there too.
    gf::cli::LoadOptions convert;
    std::filesystem::path convertOut;
    auto* convertCmd = cli.add_subcommand("convert", "load, then save as .bin or .txt");
    convertCmd->add_option("IN", convert.file, "firmware file")->required();
    convertCmd->add_option("OUT", convertOut, "output file (.bin or .txt)")->required();
    convertCmd->add_option("--chip", convert.chip, "chip name")->required();
    convertCmd->add_flag("--allow-outside", convert.allowOutside,
                         "accept data outside the chip's memory (it is not converted)");

    std::filesystem::path checksumFile;
    auto* checksumCmd = cli.add_subcommand("checksum", "checks of a raw file (first 1 MiB)");
    checksumCmd->add_option("FILE", checksumFile, "file")->required();

    // One `ProjectOptions` serves `create`, `show` and `extract`. `project` requires exactly one
    // of them, so only that one's fields are filled. `show` and `extract` both bind FILE to
    // `project.project`; only `extract` sets `outBin`.
    gf::cli::ProjectOptions project;
    auto* projectCmd = cli.add_subcommand("project", "project files");
    projectCmd->require_subcommand(1);
    auto* create = projectCmd->add_subcommand("create", "save a project");
    create->add_option("-o,--out", project.out, "project file to write")->required();
    create->add_flag("--force", project.force, "replace the project file if it exists");
    create->add_option("--chip", project.chip, "chip name")->required();
    create->add_option("--image", project.image, "firmware file")->required();
    // Leaving `--serial` out leaves `serialStart` empty. `createProject` then ignores
    // `--increment`, `--address` and `--online-serial` as well.
    create->add_option("--serial", project.serialStart, "first serial number (turns numbering on)");
    create->add_option("--increment", project.serialIncrement, "serial number increment");
    create->add_option("--address", project.serialAddress, "serial number address");
    create->add_flag("--online-serial", project.onlineSerial, "write the number into the image");
    // The range of `--count-limit` is checked in `createProject`, not here, so a bad value is
    // reported after parsing with its own message.
    create->add_option("--count-limit", project.countLimit, "limit the programmers' count");
    create->add_flag("--allow-outside", project.allowOutside,
                     "accept an image with data outside the chip's memory");
    create->add_flag("--nonmain", project.nonmain, "allow NONMAIN (MSPM0) or information writing");
    auto* show = projectCmd->add_subcommand("show", "load a project and report it");
    show->add_option("FILE", project.project, "project file")->required();
    auto* extract = projectCmd->add_subcommand("extract", "load a project, save its image");
    extract->add_option("FILE", project.project, "project file")->required();
    extract->add_option("--out-bin", project.outBin, "binary image to write")->required();

    // `pack`'s IN and `show`'s FILE both bind `fw.input`; only one of the two runs.
    gf::cli::FirmwareOptions fw;
    auto* fwCmd = cli.add_subcommand("fw", "programmer firmware upgrade files");
    fwCmd->require_subcommand(1);
    auto* pack = fwCmd->add_subcommand("pack", "write an upgrade file for an image");
    pack->add_option("IN", fw.input, "firmware image (binary)")->required();
    pack->add_option("--end", fw.endAddress, "end address of the firmware")->required();
    pack->add_option("-o,--out", fw.output, "upgrade file to write")->required();
    auto* fwShow = fwCmd->add_subcommand("show", "check an upgrade file");
    fwShow->add_option("FILE", fw.input, "upgrade file")->required();

    gf::cli::RecordsOptions records;
    auto* recordsCmd = cli.add_subcommand("records", "the record of every unit programmed");
    auto* yieldCmd = cli.add_subcommand("yield", "units, OK, NG and yield per channel");
    // Both `records` and `yield` get the same filter options, bound to one `RecordsOptions`. The
    // checks limit `--channel` to 1..10 and `--result` to exactly "ok" or "ng", which lets
    // `filterOf` compare against "ok" only.
    for (CLI::App* sub : {recordsCmd, yieldCmd}) {
        sub->add_option("--records", records.recordsFile,
                        "record file (default: records.sqlite in the program folder)");
        sub->add_option("--since", records.since, "from this time on (yyyy-MM-dd[ HH:mm:ss])");
        sub->add_option("--channel", records.channel, "one channel, 1..10")
            ->check(CLI::Range(1, 10));
        sub->add_option("--result", records.result, "ok or ng")->check(CLI::IsMember({"ok", "ng"}));
    }
    recordsCmd->add_option("--serial", records.serial, "one serial number (0x… or decimal)");
    recordsCmd->add_flag("--csv", records.csv, "comma-separated values");
    // A limit of 0 means all records; anything outside 0..1000000000 is a parse error.
    recordsCmd->add_option("--limit", records.limit, "at most this many, newest first (0: all)")
        ->check(CLI::Range(0, 1000000000));

    auto* runCmd = cli.add_subcommand("run", "discover, then run a command on every box");
    runCmd->add_option("--project", run.project, "project file");
    runCmd->add_option("--config", config, "folder whose ConfigDvg.ini lists the ports")
        ->check(CLI::ExistingDirectory);
    runCmd->add_option("--chip", run.chip, "chip name");
    runCmd->add_option("--image", run.image, "firmware file");
    runCmd->add_flag("--allow-outside", run.allowOutside,
                     "program an image with data outside the chip's memory without it");
    runCmd->add_option("--trace", run.traceFolder,
                       "write every frame per channel into this folder");
    runCmd->add_option("--records", run.recordsFile,
                       "record file (default: records.sqlite in the program folder)");
    // Each `--port` takes one value and repeats accumulate in order. For example, `--port A --port
    // B` yields {A, B}, which become channels 1 and 2.
    runCmd
        ->add_option("--port", run.ports,
                     "a port, in channel order (repeat it; replaces ConfigDvg.ini)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    runCmd->add_option("--db", run.server,
                       "also record on this shared server (postgresql://user@host/db)");
    runCmd->add_option("--station", run.stationName, "this station's name in the records");
    runCmd->add_option("--lot", run.lot, "lot text for every unit's record");
    runCmd->add_option("--operator", run.operatorName, "operator text for every unit's record");
    runCmd->require_subcommand(1);
    // Each entry becomes a subcommand of `run`, and `run` requires exactly one. `runOnBoxes` maps
    // the stored name to a station call, or treats it specially for identify and monitor.
    const std::vector<std::pair<const char*, const char*>> commands{
        {"identify", "discovery only"},
        {"download", "download setup, driver and image"},
        {"auto", "the automatic sequence"},
        {"blank-check", "blank check"},
        {"erase", "erase"},
        {"program", "program main flash"},
        {"verify", "verify main flash"},
        {"write-nonmain", "write the NONMAIN configuration (MSPM0)"},
        {"blow-fuse", "write the lock bits (MSP430)"},
        {"mass-erase", "DSSM mass erase (MSPM0)"},
        {"factory-reset", "DSSM factory reset (MSPM0)"},
        {"read", "read the chip on programmer 1"},
        {"monitor", "download (with --image or --project), then follow the boxes' own cycles"},
        {"upgrade", "new firmware for every found box"},
    };
    for (const auto& [name, help] : commands) {
        auto* sub = runCmd->add_subcommand(name, help);
        // The callback runs when the parser processes this subcommand and only records which
        // command was chosen. The name is copied into the closure as a `std::string`.
        sub->callback([&run, name = std::string(name)] { run.command = name; });
        // Extra options hang on single commands only, so `--fw` is required under `upgrade` and
        // nowhere else. `--results` is required only under `monitor`.
        if (std::string(name) == "read") {
            sub->add_option("--out-bin", run.outBin, "save what was read as binary");
        }
        if (std::string(name) == "upgrade") {
            sub->add_option("--fw", run.firmware, "upgrade file")->required();
        }
        if (std::string(name) == "monitor") {
            sub->add_option("--results", run.results, "stop after this many results")->required();
        }
    }

    // Options of the program (--json) are taken wherever they stand on the line, as users
    // write them: after a subcommand too.
    const std::function<void(CLI::App*)> fallThrough = [&](CLI::App* app) {
        // An empty filter returns every subcommand. The recursion reaches nested ones such as
        // `project create` and `run auto`.
        for (CLI::App* sub : app->get_subcommands({})) {
            // Fallthrough hands an option the subcommand does not know to its parent. For example,
            // in `run auto --json` the `--json` climbs to the top-level flag.
            sub->fallthrough();
            fallThrough(sub);
        }
    };
    // This must run after every subcommand has been added and before `parse`, or the later ones
    // would not fall through.
    fallThrough(&cli);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // `exit` prints the error, help or version text and returns its code. Help and version
        // give 0; every real parse error becomes `kExitSetup`.
        const int status = cli.exit(e);
        return status == 0 ? 0 : gf::cli::kExitSetup;
    }
    gf::cli::CommonOptions common;
    common.json = json;
    common.quiet = quiet;
    // An empty `--config` leaves `configFolder` unset, so each command uses its own default
    // folder.
    if (!config.empty()) {
        common.configFolder = config;
    }
    // Each subcommand pointer tests true only when it was parsed. With exactly one top-level
    // subcommand, at most one branch below is taken.
    if (cli.got_subcommand("chips")) {
        return gf::cli::listChips(common);
    }
    if (*chipCmd) {
        chipOptions.common = common;
        return gf::cli::showChip(chipOptions);
    }
    if (*loadCmd) {
        load.common = common;
        return gf::cli::loadFile(load);
    }
    if (*convertCmd) {
        convert.common = common;
        convert.convert = true;
        // The extension is upper-cased so ".bin", ".Bin" and ".BIN" all match. Casting through
        // unsigned char keeps `toupper` defined for bytes above 127.
        std::string ext = convertOut.extension().string();
        for (char& c : ext) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (ext == ".BIN") {
            convert.outBin = convertOut;
        } else if (ext == ".TXT") {
            convert.outTxt = convertOut;
        } else {
            // An unrecognised extension, or none at all, stops here before any file is read or
            // written.
            std::fprintf(stderr, "gangflash-cli: %s: the output must end in .bin or .txt\n",
                         convertOut.c_str());
            return gf::cli::kExitSetup;
        }
        return gf::cli::loadFile(convert);
    }
    if (*checksumCmd) {
        return gf::cli::fileChecksum(common, checksumFile);
    }
    if (*ports) {
        return gf::cli::listPorts(common);
    }
    if (*pack) {
        fw.common = common;
        return gf::cli::packFirmware(fw);
    }
    if (*fwShow) {
        fw.common = common;
        return gf::cli::showFirmware(fw);
    }
    if (*create) {
        project.common = common;
        return gf::cli::createProject(project);
    }
    // `show` and `extract` share `showProject`; `extract` differs only in having set `outBin`.
    if (*show || *extract) {
        project.common = common;
        return gf::cli::showProject(project);
    }
    if (*runCmd) {
        run.common = common;
        return gf::cli::runOnBoxes(run);
    }
    // The two commands share the parsed filters; the ternary chooses the listing or the yield
    // report.
    if (*recordsCmd || *yieldCmd) {
        records.common = common;
        return *recordsCmd ? gf::cli::listRecords(records) : gf::cli::showYield(records);
    }
    // Fallback status when none of the subcommand tests above matched.
    return gf::cli::kExitSetup;
}
