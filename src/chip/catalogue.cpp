/*
 * Holds the fixed list of chip series, each with a caption, a family constant and its chip names
 * in order, and looks chips up in it. findChip wants the exact name. matchChip tries, in turn, an
 * exact hit, then the names a written name matches literally with 'x' as a wildcard, then the
 * names it is the start of, and finally up to three names within an edit distance of three. Each
 * result is a series pointer and an index into static constant tables, so it stays valid for the
 * whole program.
 */
#include "chip/catalogue.h"

#include <algorithm>

#include <array>

#include "chip/families.h"

namespace gf::chip {
namespace {

// Names of each series in list order; a chip's variant code starts as its position here.
constexpr std::array<std::string_view, 3> kDRV91xxxxxNames{"DRV91670xx", "DRV91680xx",
                                                           "DRV91690xx"};
// As in every list here, a lowercase 'x' in a name is a wildcard for the matching helpers below,
// wherever it stands in the name.
constexpr std::array<std::string_view, 26> kMSPM0xxxxNames{
    "MSPM0C1103xx", "MSPM0C1104xx", "MSPM0G3105xx", "MSPM0G3106xx", "MSPM0G3107xx", "MSPM0G1105xx",
    "MSPM0G1106xx", "MSPM0G1107xx", "MSPM0G1505xx", "MSPM0G1506xx", "MSPM0G1507xx", "MSPM0G3107xx",
    "MSPM0G3505xx", "MSPM0G3506xx", "MSPM0G3507xx", "MSPM0L1104xx", "MSPM0L1105xx", "MSPM0L1106xx",
    "MSPM0L1303xx", "MSPM0L1304xx", "MSPM0L1305xx", "MSPM0L1306xx", "MSPM0L1343xx", "MSPM0L1344xx",
    "MSPM0L1345xx", "MSPM0L1346xx"};
constexpr std::array<std::string_view, 20> kMSP430F1xxxxNames{
    "MSP430F1101x", "MSP430F1111x", "MSP430F112x", "MSP430F1132", "MSP430F122x",
    "MSP430F123",   "MSP430F133x",  "MSP430F135x", "MSP430F147x", "MSP430F148x",
    "MSP430F149x",  "MSP430F155",   "MSP430F156",  "MSP430F157",  "MSP430F167",
    "MSP430F168",   "MSP430F169",   "MSP430F1610", "MSP430F1611", "MSP430F1612"};
constexpr std::array<std::string_view, 24> kMSP430F2xxxxNames{
    "MSP430F200x", "MSP430F201x", "MSP430F2101", "MSP430F211x", "MSP430F212x", "MSP430F213x",
    "MSP430F223x", "MSP430F225x", "MSP430F227x", "MSP430F233x", "MSP430F235x", "MSP430F237x",
    "MSP430F247x", "MSP430F248x", "MSP430F249x", "MSP430F2410", "MSP430F2416", "MSP430F2417",
    "MSP430F2418", "MSP430F2419", "MSP430F2616", "MSP430F2617", "MSP430F2618", "MSP430F2619"};
constexpr std::array<std::string_view, 3> kMSP430AFE2xxxNames{"MSP430AFE22x", "MSP430AFE23x",
                                                              "MSP430AFE25x"};
constexpr std::array<std::string_view, 19> kMSP430G2xxxxNames{
    "MSP430G21x1xx", "MSP430G21x2xx", "MSP430G21x3xx", "MSP430G22x0xx", "MSP430G22x1xx",
    "MSP430G22x2xx", "MSP430G22x3xx", "MSP430G23x2xx", "MSP430G23x3xx", "MSP430G24x4xx",
    "MSP430G24x2xx", "MSP430G24x3xx", "MSP430G25x3xx", "MSP430G2444xx", "MSP430G2544xx",
    "MSP430G2744xx", "MSP430G2755xx", "MSP430G2855xx", "MSP430G2955xx"};
constexpr std::array<std::string_view, 6> kMSP430IxxxxNames{
    "MSP430I2020", "MSP430I2021", "MSP430I2030", "MSP430I2031", "MSP430I2040", "MSP430I2041"};
constexpr std::array<std::string_view, 21> kMSP430F4xxxxNames{
    "MSP430F412",  "MSP430F413",  "MSP430F415",  "MSP430F417x", "MSP430F4132", "MSP430F4152",
    "MSP430F423x", "MSP430F425x", "MSP430F426x", "MSP430F427x", "MSP430F435x", "MSP430F436x",
    "MSP430F437x", "MSP430F438x", "MSP430F439x", "MSP430F447x", "MSP430F448x", "MSP430F449x",
    "MSP430F477x", "MSP430F478x", "MSP430F479x"};
constexpr std::array<std::string_view, 4> kMSP430F461xxNames{"MSP430F4616x", "MSP430F4617x",
                                                             "MSP430F4618x", "MSP430F4619x"};
constexpr std::array<std::string_view, 14> kMSP430F471xxNames{
    "MSP430F47126", "MSP430F47127", "MSP430F47163", "MSP430F47166", "MSP430F47167",
    "MSP430F47173", "MSP430F47176", "MSP430F47177", "MSP430F47183", "MSP430F47186",
    "MSP430F47187", "MSP430F47193", "MSP430F47196", "MSP430F47197"};
constexpr std::array<std::string_view, 5> kMSP430FE4xxxNames{
    "MSP430FE423x", "MSP430FE424x", "MSP430FE425x", "MSP430FE427x", "MSP430FG4250"};
constexpr std::array<std::string_view, 12> kMSP430FG4xxxNames{
    "MSP430FG4260", "MSP430FG4270", "MSP430FG437",  "MSP430FG438", "MSP430FG439", "MSP430FG4616",
    "MSP430FG4617", "MSP430FG4618", "MSP430FG4619", "MSP430FG477", "MSP430FG478", "MSP430FG479"};
constexpr std::array<std::string_view, 3> kMSP430FW4xxxNames{"MSP430FW423", "MSP430FW425",
                                                             "MSP430FW427"};
constexpr std::array<std::string_view, 7> kMSP430F51xxxNames{
    "MSP430F5131", "MSP430F5132", "MSP430F5151", "MSP430F5152",
    "MSP430F5171", "MSP430F5172", "MSP430BT5190"};
constexpr std::array<std::string_view, 12> kMSP430F52xxxNames{
    "MSP430F5212", "MSP430F5213", "MSP430F5214", "MSP430F5217", "MSP430F5218", "MSP430F5219",
    "MSP430F5222", "MSP430F5223", "MSP430F5224", "MSP430F5227", "MSP430F5228", "MSP430F5229"};
constexpr std::array<std::string_view, 19> kMSP430F53xxxNames{
    "MSP430F5304", "MSP430F5308", "MSP430F5309", "MSP430F5310", "MSP430F5324",
    "MSP430F5325", "MSP430F5326", "MSP430F5327", "MSP430F5328", "MSP430F5329",
    "MSP430F5333", "MSP430F5335", "MSP430F5336", "MSP430F5338", "MSP430F5340",
    "MSP430F5341", "MSP430F5342", "MSP430F5358", "MSP430F5359"};
constexpr std::array<std::string_view, 6> kMSP430F54xxxNames{
    "MSP430F5418x", "MSP430F5419x", "MSP430F5435x", "MSP430F5436x", "MSP430F5437x", "MSP430F5438x"};
constexpr std::array<std::string_view, 24> kMSP430F55xxxNames{
    "MSP430F5500", "MSP430F5501", "MSP430F5502", "MSP430F5503", "MSP430F5504", "MSP430F5505",
    "MSP430F5506", "MSP430F5507", "MSP430F5508", "MSP430F5509", "MSP430F5510", "MSP430F5513",
    "MSP430F5514", "MSP430F5515", "MSP430F5517", "MSP430F5519", "MSP430F5521", "MSP430F5522",
    "MSP430F5524", "MSP430F5525", "MSP430F5526", "MSP430F5527", "MSP430F5528", "MSP430F5529"};
constexpr std::array<std::string_view, 11> kMSP430F56xxxNames{
    "MSP430F5630", "MSP430F5631", "MSP430F5632", "MSP430F5633", "MSP430F5634", "MSP430F5635",
    "MSP430F5636", "MSP430F5637", "MSP430F5638", "MSP430F5658", "MSP430F5659"};
constexpr std::array<std::string_view, 6> kMSP430F64xxxNames{
    "MSP430F6433", "MSP430F6435", "MSP430F6436", "MSP430F6438", "MSP430F6458", "MSP430F6459"};
constexpr std::array<std::string_view, 11> kMSP430F66xxxNames{
    "MSP430F6630", "MSP430F6631", "MSP430F6632", "MSP430F6633", "MSP430F6634", "MSP430F6635",
    "MSP430F6636", "MSP430F6637", "MSP430F6638", "MSP430F6658", "MSP430F6659"};
constexpr std::array<std::string_view, 18> kMSP430F67xxxNames{
    "MSP430F6720",   "MSP430F6721",   "MSP430F6723",   "MSP430F6724",   "MSP430F6725",
    "MSP430F6726",   "MSP430F6730",   "MSP430F6731",   "MSP430F6733",   "MSP430F6734",
    "MSP430F6735",   "MSP430F6736",   "MSP430F67x51A", "MSP430F67x5xA", "MSP430F67x6xA",
    "MSP430F67x7xA", "MSP430F67x8xA", "MSP430F67x9xA"};
constexpr std::array<std::string_view, 16> kMSP430FR2x4xNames{
    "MSP430FR2032", "MSP430FR2033", "MSP430FR2110", "MSP430FR2111", "MSP430FR2310", "MSP430FR2311",
    "MSP430FR2433", "MSP430FR4131", "MSP430FR4132", "MSP430FR4133", "MSP430FR2512", "MSP430FR2522",
    "MSP430FR2532", "MSP430FR2533", "MSP430FR2632", "MSP430FR2633"};
constexpr std::array<std::string_view, 21> kMSP430FR57xxNames{
    "MSP430FR5720",   "MSP430FR5721", "MSP430FR5722", "MSP430FR5723", "MSP430FR5724",
    "MSP430FR5725",   "MSP430FR5726", "MSP430FR5727", "MSP430FR5728", "MSP430FR5729",
    "MSP430FR5730",   "MSP430FR5731", "MSP430FR5732", "MSP430FR5733", "MSP430FR5734",
    "MSP430FR5735",   "MSP430FR5736", "MSP430FR5737", "MSP430FR5738", "MSP430FR5739",
    "MSP430FR5739-EP"};
constexpr std::array<std::string_view, 14> kMSP430FR58xxNames{
    "MSP430FR5847", "MSP430FR58471", "MSP430FR5848", "MSP430FR5849",  "MSP430FR5857",
    "MSP430FR5858", "MSP430FR5859",  "MSP430FR5867", "MSP430FR58671", "MSP430FR5868",
    "MSP430FR5887", "MSP430FR5888",  "MSP430FR5889", "MSP430FR58891"};
constexpr std::array<std::string_view, 15> kMSP430FR59xxNames{
    "MSP430FR5947",  "MSP430FR59471", "MSP430FR5948", "MSP430FR5949", "MSP430FR5957",
    "MSP430FR5958",  "MSP430FR5967",  "MSP430FR5959", "MSP430FR5968", "MSP430FR5969",
    "MSP430FR59691", "MSP430FR5987",  "MSP430FR5988", "MSP430FR5989", "MSP430FR59891"};
constexpr std::array<std::string_view, 33> kMSP430FR6xxxNames{
    "MSP430FR6820",  "MSP430FR6870",  "MSP430FR6872",  "MSP430FR68221", "MSP430FR68721",
    "MSP430FR6877",  "MSP430FR6897",  "MSP430FR68971", "MSP430FR6887",  "MSP430FR6888",
    "MSP430FR6889",  "MSP430FR6920",  "MSP430FR6970",  "MSP430FR6972",  "MSP430FR69221",
    "MSP430FR69721", "MSP430FR6927",  "MSP430FR6928",  "MSP430FR6977",  "MSP430FR6979",
    "MSP430FR69791", "MSP430FR6987",  "MSP430FR6988",  "MSP430FR6989",  "MSP430FR69891",
    "MSP430FR6047",  "MSP430FR60471", "MSP430FR6045",  "MSP430FR6037",  "MSP430FR60371",
    "MSP430FR6035",  "MSP430FR6007",  "MSP430FR605"};
constexpr std::array<std::string_view, 16> kCC430FxxxxNames{
    "CC430F5133", "CC430F5135", "CC430F5137", "CC430F6125", "CC430F6126", "CC430F6127",
    "CC430F6135", "CC430F6137", "CC430F5123", "CC430F5125", "CC430F5143", "CC430F5147",
    "CC430F5145", "CC430F6143", "CC430F6145", "CC430F6147"};

// Order matters: findChip returns the first series listing a name, and matchChip keeps the first
// entry seen for a name that several lists share. Several series share one family constant (the
// F2, F4Fx, F66 and F51 ones), so the family alone does not tell which series a chip is in.
constexpr std::array<Series, 28> kSeries{{
    {"DRV91xxxxx", kFamilyDrv91, kDRV91xxxxxNames},
    {"MSPM0xxxx", kFamilyMspm0, kMSPM0xxxxNames},
    {"MSP430F1xxxx", kFamilyF1, kMSP430F1xxxxNames},
    {"MSP430F2xxxx", kFamilyF2, kMSP430F2xxxxNames},
    {"MSP430AFE2xxx", kFamilyF2, kMSP430AFE2xxxNames},
    {"MSP430G2xxxx", kFamilyF2, kMSP430G2xxxxNames},
    {"MSP430Ixxxx", kFamilyI2, kMSP430IxxxxNames},
    {"MSP430F4xxxx", kFamilyF4, kMSP430F4xxxxNames},
    {"MSP430F461xx", kFamilyF461x, kMSP430F461xxNames},
    {"MSP430F471xx", kFamilyF471x, kMSP430F471xxNames},
    {"MSP430FE4xxx ", kFamilyF4Fx, kMSP430FE4xxxNames},
    {"MSP430FG4xxx", kFamilyF4Fx, kMSP430FG4xxxNames},
    {"MSP430FW4xxx", kFamilyF4Fx, kMSP430FW4xxxNames},
    {"MSP430F51xxx", kFamilyF51, kMSP430F51xxxNames},
    {"MSP430F52xxx", kFamilyF52, kMSP430F52xxxNames},
    {"MSP430F53xxx", kFamilyF53, kMSP430F53xxxNames},
    {"MSP430F54xxx", kFamilyF54, kMSP430F54xxxNames},
    {"MSP430F55xxx", kFamilyF55, kMSP430F55xxxNames},
    {"MSP430F56xxx", kFamilyF56, kMSP430F56xxxNames},
    {"MSP430F64xxx", kFamilyF64, kMSP430F64xxxNames},
    {"MSP430F66xxx", kFamilyF66, kMSP430F66xxxNames},
    {"MSP430F67xxx", kFamilyF66, kMSP430F67xxxNames},
    {"MSP430FR2x/4x", kFamilyFR2, kMSP430FR2x4xNames},
    {"MSP430FR57xx", kFamilyFR57, kMSP430FR57xxNames},
    {"MSP430FR58xx", kFamilyFR58, kMSP430FR58xxNames},
    {"MSP430FR59xx", kFamilyFR59, kMSP430FR59xxNames},
    {"MSP430FR6xxx", kFamilyFR6, kMSP430FR6xxxNames},
    {"CC430Fxxxx", kFamilyF51, kCC430FxxxxNames},
}};

}  // namespace

// The span views the static table, which lives for the whole program.
std::span<const Series> catalogue() {
    return kSeries;
}

// A case-sensitive exact comparison. The index is the name's position within its series, and the
// first series in table order wins.
std::optional<CatalogueEntry> findChip(std::string_view name) {
    for (const Series& s : kSeries) {
        for (std::size_t i = 0; i < s.names.size(); ++i) {
            if (s.names[i] == name) {
                return CatalogueEntry{&s, static_cast<int>(i)};
            }
        }
    }
    return std::nullopt;
}

namespace {

// ASCII only and independent of the locale, so the matching below compares names the same way in
// any environment.
char upperChar(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// How many characters of a catalogue name a written name matches literally, or nothing when
// it does not match: each 'x' of the catalogue stands for any one character, 'x's the written
// name stops before may be left out, and what follows a whole catalogue name is a suffix.
std::optional<int> literalMatch(std::string_view written, std::string_view listed) {
    // literal counts only the non-'x' characters compared, so a more specific catalogue name
    // scores higher. "MSP430F201" against "MSP430F201x" stops at the trailing 'x' and scores 10.
    // "MSP430F2" against the same name fails because "01x" remains.
    int literal = 0;
    std::size_t i = 0;
    for (; i < listed.size(); ++i) {
        if (i == written.size()) {
            // A written name that stops early matches only when every remaining catalogue
            // character is an 'x'. The score stays at the characters seen.
            return listed.substr(i).find_first_not_of('x') == std::string_view::npos
                       ? std::optional(literal)
                       : std::nullopt;
        }
        if (listed[i] == 'x') {
            continue;
        }
        // Case is ignored: "msp430g2553" against "MSP430G25x3xx" matches, the 'x' taking the
        // second '5'. It scores 10, and the two trailing 'x's are allowed.
        if (upperChar(listed[i]) != upperChar(written[i])) {
            return std::nullopt;
        }
        ++literal;
    }
    // After a whole name only a package or temperature suffix may follow, and those begin
    // with a letter: "MSP430F55299" is no MSP430F5529.
    if (written.size() > listed.size() &&
        !(upperChar(written[listed.size()]) >= 'A' && upperChar(written[listed.size()]) <= 'Z')) {
        // Example: "MSP430F5529IPN" keeps the score of 11 for "MSP430F5529" because 'I' is a
        // letter.
        return std::nullopt;
    }
    return literal;
}

// True when `written` is a prefix of `listed`, compared without case, with each listed 'x'
// accepting any character. Unlike literalMatch, nothing may go beyond the listed name.
bool startsWith(std::string_view listed, std::string_view written) {
    if (written.size() > listed.size()) {
        return false;
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (listed[i] != 'x' && upperChar(listed[i]) != upperChar(written[i])) {
            return false;
        }
    }
    return true;
}

// Levenshtein distance kept in one row. diagonal holds the previous row's value at j-1, and up
// saves the value at j before it is overwritten. Only the second argument's 'x' is a wildcard and
// costs nothing. "MSP430F5592" against "MSP430F5529" costs 2, because a swap counts as two
// substitutions.
std::size_t distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            const bool same = upperChar(a[i - 1]) == upperChar(b[j - 1]) || b[j - 1] == 'x';
            // The three terms are: dropping a character of the first name, inserting one, and
            // substituting (free when the characters match).
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace

// At most one of entry, candidates and nearest is filled. All three stay empty when nothing is
// close enough.
ChipMatch matchChip(std::string_view name) {
    ChipMatch m;
    if (const auto exact = findChip(name)) {
        m.entry = exact;
        return m;
    }
    // best starts below any possible score, so the first literal match sets it. A higher score
    // later clears the ties kept so far.
    int best = -1;
    std::vector<CatalogueEntry> bestEntries;
    for (const Series& s : kSeries) {
        for (std::size_t i = 0; i < s.names.size(); ++i) {
            const auto literal = literalMatch(name, s.names[i]);
            if (!literal || *literal < best) {
                continue;
            }
            if (*literal > best) {
                best = *literal;
                bestEntries.clear();
            }
            // A name two series list is one chip.
            const bool listed =
                std::any_of(bestEntries.begin(), bestEntries.end(),
                            [&](const CatalogueEntry& e) { return e.name() == s.names[i]; });
            if (!listed) {
                bestEntries.push_back({&s, static_cast<int>(i)});
            }
        }
    }
    // Example: "MSP430G2553" matches only "MSP430G25x3xx" and becomes that entry. Several equally
    // specific names become candidates instead.
    if (bestEntries.size() == 1) {
        m.entry = bestEntries.front();
        return m;
    }
    for (const CatalogueEntry& e : bestEntries) {
        m.candidates.push_back(e.name());
    }
    if (!m.candidates.empty()) {
        return m;
    }
    // The start of several names ("MSP430F552") could be any of them.
    if (name.size() >= 6) {
        // Reached only when no name matched literally and the text has at least six characters.
        // "MSP430F552" starts eight names, MSP430F5521 to MSP430F5529 without 5523, and they are
        // offered as candidates.
        for (const Series& s : kSeries) {
            for (const std::string_view listed : s.names) {
                if (startsWith(listed, name) && std::find(m.candidates.begin(), m.candidates.end(),
                                                          listed) == m.candidates.end()) {
                    m.candidates.push_back(listed);
                }
            }
        }
        // A single name that the text starts is taken as the chip itself, and is looked up again
        // for its series and index.
        if (m.candidates.size() == 1) {
            m.entry = findChip(m.candidates.front());
            m.candidates.clear();
            return m;
        }
        // More than twelve names are too vague to list. They are dropped, and the edit-distance
        // search decides.
        if (!m.candidates.empty() && m.candidates.size() <= 12) {
            return m;
        }
        m.candidates.clear();
    }
    std::vector<std::pair<std::size_t, std::string_view>> scored;
    for (const Series& s : kSeries) {
        for (const std::string_view listed : s.names) {
            // Three edits is the reach. "MSP430F55299", which literalMatch refused because of its
            // trailing digit, lies one deletion from "MSP430F5529" and is suggested there.
            const std::size_t d = distance(name, listed);
            if (d <= 3) {
                scored.emplace_back(d, listed);
            }
        }
    }
    // The stable sort keeps catalogue order among equal distances. Names repeated across series
    // are skipped, and at most three are kept.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [d, listed] : scored) {
        if (m.nearest.size() == 3) {
            break;
        }
        if (std::find(m.nearest.begin(), m.nearest.end(), listed) == m.nearest.end()) {
            m.nearest.push_back(listed);
        }
    }
    return m;
}

// Compares the whole caption exactly, character for character, and gives nullptr when no series
// has it.
const Series* findSeries(std::string_view caption) {
    for (const Series& s : kSeries) {
        if (s.caption == caption) {
            return &s;
        }
    }
    return nullptr;
}

}  // namespace gf::chip
