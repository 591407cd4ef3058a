// gangflash-cli: the station without a window, for scripts and integrators.
#include <CLI/CLI.hpp>
#include <QCoreApplication>

#include "commands.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CLI::App cli{"gangflash station without a window"};
    cli.require_subcommand(1);
    gf::cli::RunOptions run;
    bool json = false;
    std::string config;
    cli.add_flag("--json", json, "print one JSON object");

    auto* ports = cli.add_subcommand("ports", "candidate ports in channel order");
    ports->add_option("--config", config, "folder whose ConfigDvg.ini lists the ports");

    cli.add_subcommand("chips", "the chip catalogue");
    gf::cli::ChipOptions chipOptions;
    auto* chipCmd = cli.add_subcommand("chip", "a chip's memory map as the station applies it");
    chipCmd->add_option("NAME", chipOptions.name, "chip name")->required();
    chipCmd->add_option("--series", chipOptions.series, "series caption");
    chipCmd->add_option("--position", chipOptions.position, "place in the series list");

    auto* runCmd = cli.add_subcommand("run", "discover, then run a command on every box");
    runCmd->add_option("--config", config, "folder whose ConfigDvg.ini lists the ports");
    runCmd->require_subcommand(1);
    auto* identify = runCmd->add_subcommand("identify", "discovery only");

    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = cli.exit(e);
        return status == 0 ? 0 : gf::cli::kExitSetup;
    }
    gf::cli::CommonOptions common;
    common.json = json;
    if (!config.empty()) {
        common.configFolder = config;
    }
    if (cli.got_subcommand("chips")) {
        return gf::cli::listChips(common);
    }
    if (*chipCmd) {
        chipOptions.common = common;
        return gf::cli::showChip(chipOptions);
    }
    if (*ports) {
        return gf::cli::listPorts(common);
    }
    if (*identify) {
        run.common = common;
        return gf::cli::runIdentify(run);
    }
    return gf::cli::kExitSetup;
}
