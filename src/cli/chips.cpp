// chips and chip: the catalogue and one chip's map, as the window would apply it.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "chip/catalogue.h"
#include "clioperator.h"
#include "commands.h"
#include "filestation.h"
#include "jsonout.h"

namespace gf::cli {

// Walks every series of the catalogue and every name in it, so one line or JSON object stands for
// one series position. With JSON the entries are gathered into a single array printed after the
// loops; otherwise each row is printed at once as name, series caption, family code in hex and
// position.
int listChips(const CommonOptions& options) {
    nlohmann::json all = nlohmann::json::array();
    for (const chip::Series& s : chip::catalogue()) {
        for (std::size_t i = 0; i < s.names.size(); ++i) {
            if (options.json) {
                all.push_back({{"series", s.caption},
                               {"family", s.family},
                               {"position", i},
                               {"name", s.names[i]}});
            } else {
                // The std::string copies give %s text that ends in a null character; the widths
                // keep the name and caption columns aligned for names up to 16 and captions up to
                // 14 characters.
                std::printf("%-16s %-14s 0x%02X %2zu\n", std::string(s.names[i]).c_str(),
                            std::string(s.caption).c_str(), s.family, i);
            }
        }
    }
    if (options.json) {
        printJson(all);
    }
    return kExitOk;
}

// A whole catalogue match is returned as is. Otherwise exactly one message goes to standard error:
// an ambiguous name lists its candidates first, then the nearest names are offered as a
// suggestion, and only when both lists are empty is the name simply reported as unknown. In every
// failing case the result is empty.
std::optional<chip::CatalogueEntry> catalogueChip(const std::string& name) {
    const chip::ChipMatch match = chip::matchChip(name);
    if (match.entry) {
        return match.entry;
    }
    // Joins names into readable text: for {"A", "B", "C"} the first gets no separator, the middle
    // one ", " and the last " or ", giving "A, B or C"; two names give "A or B" and one name
    // stands alone.
    const auto list = [](const std::vector<std::string_view>& names) {
        std::string text;
        for (std::size_t i = 0; i < names.size(); ++i) {
            text += std::string(i == 0                  ? ""
                                : i + 1 == names.size() ? " or "
                                                        : ", ") +
                    std::string(names[i]);
        }
        return text;
    };
    if (!match.candidates.empty()) {
        std::fprintf(stderr, "gangflash-cli: \"%s\" could be %s: name one of them\n", name.c_str(),
                     list(match.candidates).c_str());
    } else if (!match.nearest.empty()) {
        std::fprintf(stderr,
                     "gangflash-cli: \"%s\" is not in the chip catalogue; did you mean %s?\n",
                     name.c_str(), list(match.nearest).c_str());
    } else {
        std::fprintf(stderr, "gangflash-cli: \"%s\" is not in the chip catalogue\n", name.c_str());
    }
    return std::nullopt;
}

// Resolves the series and position, selects the chip on a station that opens no ports, and reports
// the resulting map either as JSON or as log lines followed by the labels.
int showChip(const ChipOptions& options) {
    const chip::Series* series = nullptr;
    // Without --position the position is 0 when --series names the series, and the name's place in
    // its series when the catalogue finds it.
    int position = options.position.value_or(0);
    std::string name = options.name;
    if (options.series) {
        // With --series the name is passed on exactly as typed, so a chip outside the catalogue
        // can still be shown.
        series = chip::findSeries(*options.series);
        if (series == nullptr) {
            std::fprintf(stderr, "gangflash-cli: no series with the caption \"%s\"\n",
                         options.series->c_str());
            return kExitSetup;
        }
    } else if (const auto entry = catalogueChip(options.name)) {
        series = entry->series;
        // The catalogue's spelling replaces the typed name, so the selection uses the catalogue's
        // form.
        name = std::string(entry->name());
        if (!options.position) {
            position = entry->position;
        }
    } else {
        return kExitSetup;  // (a name outside the catalogue needs its series: --series)
    }

    CliOperator op;
    FileStation files(op);
    Station& station = files.station();
    op.attach(station.log());
    station.setCommandLineMode(true);
    // selectChip fills the descriptor, the option controls and the log that everything below
    // reads.
    station.selectChip(name, position, series->family);

    const chip::ChipDescriptor& d = station.chip();
    const chip::OptionControls& c = station.model().controls;
    using enum chip::ControlId;
    // The interface checked by the selection is reported; when neither SBW nor BSL is checked,
    // JTAG is reported.
    const char* selected = c[RadioButtonSBW].checked ? "SBW"
                           : c[RadioBtnBSL].checked  ? "BSL"
                                                     : "JTAG";
    if (options.common.json) {
        // SBW counts as available only when its control is both enabled and visible; the log lines
        // written by the selection are included as well.
        const nlohmann::json j{
            {"name", d.name},
            {"series", series->caption},
            {"family", d.family},
            {"variant", d.variant},
            {"size_kib", d.sizeKib},
            {"main_start", d.mainStart},
            {"main_end", d.mainEnd},
            {"info_start", d.infoStart},
            {"info_end", d.infoEnd},
            {"info_segments", d.infoSegments},
            {"info_size", d.infoSize},
            {"bsl_start", d.bslStart},
            {"bsl_end", d.bslEnd},
            {"chip_flags", d.chipFlags},
            {"option_word", d.optionWord},
            {"mspm0", d.mspm0Mode},
            {"subfamily", d.subfamily},
            {"blank_crc", d.blankCrc},
            {"interfaces",
             {{"jtag", c[RadioBtnJTAG].enabled},
              {"sbw", c[RadioButtonSBW].enabled && c[RadioButtonSBW].visible},
              {"bsl", c[RadioBtnBSL].enabled},
              {"selected", selected}}},
            {"log", station.model().log.lines()},
        };
        printJson(j);
    } else {
        // Text mode repeats the selection's log first, then one line with the main, flash and
        // information labels and a line naming the chosen interface.
        for (const std::string& line : station.model().log.lines()) {
            std::printf("%s\n", line.c_str());
        }
        std::printf("%s  %s  %s\ninterface %s\n", station.model().labelMF.c_str(),
                    station.model().flashLabel.c_str(), station.model().labelIF.c_str(), selected);
    }
    return kExitOk;
}

}  // namespace gf::cli
