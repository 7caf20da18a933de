#include "ZNRManager/src/ZNR6x81ConfigurationScript.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

namespace KSV {

namespace {

using tInstrument = CZNR6x81ConfigurationScript::tInstrument;

// A failure of the script, with the text that goes to the log.
struct sScriptFailure {
    std::string text;
};

// Stops at the first non-blank or at the terminating null, so an all-blank text gives an empty
// one, which the conversions then refuse. The cast is needed because isspace is undefined for
// negative char values.
const char* SkipBlanks(const char* text) {
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    return text;
}

// The standard decimal reading (leading blanks skipped, text after the
// number ignored), but a value that does not convert, is out of range or is
// not finite is a script failure rather than an exception.
double Number(const pugi::xml_node& node) {
    const char* first = SkipBlanks(node.child_value());
    // from_chars accepts no leading plus, so it is dropped here: "+2.5" reads as 2.5. In "+-2.5"
    // the plus stays, so that the conversion fails instead of reading -2.5.
    if (*first == '+' && first[1] != '-') {
        ++first;
    }
    double value = 0;
    const auto parsed = std::from_chars(first, first + std::strlen(first), value, std::chars_format::general);
    // from_chars also accepts "inf" and "nan" without an error, hence the separate finite test. An
    // empty or absent element fails with invalid_argument.
    if (parsed.ec != std::errc() || !std::isfinite(value)) {
        throw sScriptFailure{std::string("Invalid number for ") + node.name()};
    }
    return value;
}

// An unsigned 32-bit count in base 10. A sign of minus is refused: the
// standard conversion would wrap it round into a huge count.
std::uint32_t Count(const pugi::xml_node& node, const char* name) {
    // Reading stops at the first non-digit, so "12.7" gives 12, while 4294967296 is out of range
    // and fails. The name is passed in because elements of different groups share a tag, such as
    // Length, and the log text must tell them apart.
    const char* first = SkipBlanks(node.child_value());
    if (*first == '+') {
        ++first;
    }
    std::uint32_t value = 0;
    const auto parsed = std::from_chars(first, first + std::strlen(first), value, 10);
    if (parsed.ec != std::errc()) {
        throw sScriptFailure{std::string("Invalid count for ") + name};
    }
    return value;
}

// Exact, case-sensitive comparison without trimming: " 1" does not match "1". A null node has an
// empty text, so it matches no non-empty word.
bool IsText(const pugi::xml_node& node, const char* text) { return std::strcmp(node.child_value(), text) == 0; }

// The child at a path of element names separated by "/".
pugi::xml_node At(const pugi::xml_node& group, const char* path) {
    pugi::xml_node node = group;
    std::string rest = path;
    // Each round descends one element and cuts its name off the path: "Tracking/MinIF" first moves
    // to Tracking and leaves "MinIF" for the return line. A missing element makes node null, which
    // ends the loop and is returned as the null node.
    for (std::size_t slash; node && (slash = rest.find('/')) != std::string::npos; rest.erase(0, slash + 1)) {
        node = node.child(rest.substr(0, slash).c_str());
    }
    return node ? node.child(rest.c_str()) : node;
}

// How a group says that it applies.
enum class eSwitch {
    kCustom,  // a Custom element reading exactly "1"
    kMode,    // a Mode element other than "None"
    kPresent, // the element itself
};

// One group of the script: when it applies, its required elements, and how
// it is sent. apply throws the script failures of its values and answers
// the setter's result.
struct sGroup {
    const char* name;
    eSwitch applies;
    // Paths as At reads them, relative to the group's element. They are tested for presence only;
    // their values are judged in apply.
    std::vector<const char*> required;
    // Failure text when a required element is absent.
    const char* missing;
    // Failure text when the setter answers false; a value that does not convert brings its own
    // text instead.
    const char* refused;
    std::function<bool(tInstrument&, const pugi::xml_node&, tInstrument::sSearchParms&)> apply;
};

// An averaging group: its count, then its mode from the Mode text (modes
// numbered from 1 in the order given); an unknown mode throws invalid.
tInstrument::sAveragingParms Averaging(const pugi::xml_node& group, const char* lengthName,
                                       std::initializer_list<const char*> modes, const char* invalid) {
    tInstrument::sAveragingParms averaging;
    // The count is converted before the mode is looked up, so with both wrong the count is the one
    // reported.
    averaging.count = Count(group.child("Length"), lengthName);
    std::int32_t value = 1;
    // The number depends on the caller's list: "Repeat" is 2 for SignalAveraging but 3 for
    // MeasurementAveraging, where "Moving" comes before it. Reordering a list changes what is sent
    // to the instrument.
    for (const char* mode : modes) {
        if (IsText(group.child("Mode"), mode)) {
            averaging.mode = value;
            return averaging;
        }
        ++value;
    }
    throw sScriptFailure{invalid};
}

// Built once, on the first call, and shared afterwards. The order of the entries is the order in
// which Apply sends the groups.
const std::vector<sGroup>& Groups() {
    static const std::vector<sGroup> groups = {
        {"Search", eSwitch::kCustom, {"FreqStep", "Hvr5531DetectionLevel"},
         "Could not find all specifications for custom search parms", "Could not configure search parms",
         [](tInstrument& instrument, const pugi::xml_node& g, tInstrument::sSearchParms& search) {
             // search is the caller's own structure, so these changes remain visible after Apply
             // returns, even if a later group fails. The detection level is not part of it and
             // goes to the setter as a separate argument.
             search.enable = true;
             search.mode = 1;
             search.freqStep = Number(g.child("FreqStep"));
             return instrument.ParmSearchSet(search, Number(g.child("Hvr5531DetectionLevel")));
         }},
        {"Measure", eSwitch::kCustom,
         {"SpuriousRejection", "DetectionLevel", "Bandwidth", "NbFitPoints", "AllowedMissingMeas", "Tracking",
          "Tracking/MinIF", "Tracking/MaxIF", "Tracking/AllowedMissingMeas"},
         "Could not find all specifications for custom measure parms", "Could not configure meas parms",
         [](tInstrument& instrument, const pugi::xml_node& g, tInstrument::sSearchParms&) {
             tInstrument::sMeasureParms measure;
             measure.mode = 1;
             // Any text other than exactly "1", "true" included, switches the rejection off
             // without a failure.
             measure.spuriousRejection = IsText(g.child("SpuriousRejection"), "1");
             measure.detectionLevel = Number(g.child("DetectionLevel"));
             measure.bandwidth = Number(g.child("Bandwidth"));
             measure.nbFitPoints = Count(g.child("NbFitPoints"), "NbFitPoints");
             measure.allowedMissingMeas = Count(g.child("AllowedMissingMeas"), "AllowedMissingMeas");
             // Tracking has an AllowedMissingMeas of its own, independent of the one directly
             // under Measure.
             const pugi::xml_node tracking = g.child("Tracking");
             measure.trackingMinIF = Number(tracking.child("MinIF"));
             measure.trackingMaxIF = Number(tracking.child("MaxIF"));
             measure.trackingAllowedMissingMeas =
                 Count(tracking.child("AllowedMissingMeas"), "Tracking AllowedMissingMeas");
             return instrument.ParmMeasureSet(measure);
         }},
        {"SignalAveraging", eSwitch::kMode, {"Length"},
         "Could not find all specifications for signal averaging parms", "Could not configure sig avg parms",
         [](tInstrument& instrument, const pugi::xml_node& g, tInstrument::sSearchParms&) {
             return instrument.ParmSignalAveragingSet(Averaging(g, "SignalAveraging Length",
                                                                {"Exponential", "Repeat"},
                                                                "Invalid signal averaging mode"));
         }},
        {"MeasurementAveraging", eSwitch::kMode, {"Length"},
         "Could not find all specifications for meas averaging parms", "Could not configure meas avg parms",
         [](tInstrument& instrument, const pugi::xml_node& g, tInstrument::sSearchParms&) {
             return instrument.ParmMeasurementAveragingSet(Averaging(g, "MeasurementAveraging Length",
                                                                     {"Exponential", "Moving", "Repeat"},
                                                                     "Invalid measurement averaging mode"));
         }},
        {"RFPulse", eSwitch::kCustom, {"Period", "Width"}, "Could not find all specifications for RF pulse parms",
         "Could not configure pulse parms",
         [](tInstrument& instrument, const pugi::xml_node& g, tInstrument::sSearchParms&) {
             tInstrument::sRFPulseParms pulse;
             pulse.mode = 1;
             pulse.period = Number(g.child("Period"));
             pulse.width = Number(g.child("Width"));
             return instrument.ParmRFPulseSet(pulse);
         }},
        {"Digitization", eSwitch::kCustom, {"DeadTime", "SweepTime", "Rate"},
         "Could not find all specifications for ADC Digitization parms", "Could not configure digitization parms",
         [](tInstrument& instrument, const pugi::xml_node& g, tInstrument::sSearchParms&) {
             tInstrument::sDigitizationParms digitization;
             digitization.mode = 1;
             digitization.deadTime = Number(g.child("DeadTime"));
             digitization.sweepTime = Number(g.child("SweepTime"));
             digitization.rate = Number(g.child("Rate"));
             return instrument.ParmDigitizationSet(digitization);
         }},
        {"MatchingTuning", eSwitch::kCustom, {"Matching", "Tuning"},
         "Could not find all specifications for matching tuning parms", "Could not configure matching/tuning parms",
         [](tInstrument& instrument, const pugi::xml_node& g, tInstrument::sSearchParms&) {
             tInstrument::sMatchTuneParms matchTune;
             matchTune.mode = 1;
             matchTune.matching = Number(g.child("Matching"));
             matchTune.tuning = Number(g.child("Tuning"));
             return instrument.ParmMatchTuneSet(matchTune);
         }},
        {"ReferenceClock", eSwitch::kPresent, {}, "", "Could not configure reference clock parms",
         [](tInstrument& instrument, const pugi::xml_node& g, tInstrument::sSearchParms&) {
             // Both words are checked first, so that a misspelt or differently cased word fails
             // instead of silently selecting the internal clock.
             if (!IsText(g, "Internal") && !IsText(g, "External")) {
                 throw sScriptFailure{"Invalid reference clock parm"};
             }
             return instrument.ParmExtRefClockSet(IsText(g, "External"));
         }},
    };
    return groups;
}

// A group that does not apply is skipped without a failure, so its other elements may be absent or
// invalid.
bool Applies(const pugi::xml_node& group, eSwitch how) {
    if (!group) {
        return false;
    }
    switch (how) {
    case eSwitch::kCustom: {
        const pugi::xml_node custom = group.child("Custom");
        return custom && IsText(custom, "1");
    }
    case eSwitch::kMode: {
        const pugi::xml_node mode = group.child("Mode");
        // An empty Mode element still counts as a mode here; Averaging then refuses it as invalid.
        return mode && !IsText(mode, "None");
    }
    case eSwitch::kPresent: return true;
    }
    return false;
}

// A null node has no attributes, so the callers need no separate test for a missing element. The
// value is compared as text: "1" is not "1.0".
bool HasAttribute(const pugi::xml_node& node, const char* name, const char* value) {
    const pugi::xml_attribute attribute = node.attribute(name);
    return attribute && std::strcmp(attribute.value(), value) == 0;
}

} // namespace

// The widths are minimums padded with zeros: model 6781 with serial 123 gives
// "6781_00000123.cic.xml". The longest result, with 5 and 10 digits, is 24 characters and fits the
// buffer.
std::string CZNR6x81ConfigurationScript::FileName(std::uint16_t modelCode, std::uint32_t serialNumber) {
    char name[40];
    std::snprintf(name, sizeof name, "%04u_%08u.cic.xml", static_cast<unsigned>(modelCode),
                  static_cast<unsigned>(serialNumber));
    return name;
}

bool CZNR6x81ConfigurationScript::Load(const std::string& path) {
    // Only a regular file is read: the XML reader would take the size of
    // anything else (a directory, a device) for its length.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::is_regular_file(status)) {
        return false;
    }
    return static_cast<bool>(m_Document.load_file(path.c_str()));
}

// Stops at the first failure. Groups sent before it are not taken back, so after false the
// instrument may hold part of the script. failure is left untouched on success.
bool CZNR6x81ConfigurationScript::Apply(tInstrument& instrument, tInstrument::sSearchParms& search,
                                        std::string& failure) const {
    try {
        const pugi::xml_node root = m_Document.child("KestrovaXmlInstrumentConfiguration");
        // Also catches a document without this root element, since the node is then null.
        if (!HasAttribute(root, "ver", "1.0")) {
            throw sScriptFailure{"Could not parse root node"};
        }
        const pugi::xml_node body = root.child("body");
        if (!root.child("header") || !body) {
            throw sScriptFailure{"Coudl not parse header node"};
        }
        if (!HasAttribute(body, "type", "tCIC_BODY_6713") || !HasAttribute(body, "ver", "1.0")) {
            throw sScriptFailure{"Could not identify a valid body version"};
        }
        for (const sGroup& group : Groups()) {
            // Takes the first element of that name; a repeated group further down is ignored, as
            // are elements the table does not know.
            const pugi::xml_node node = body.child(group.name);
            if (!Applies(node, group.applies)) {
                continue;
            }
            // The whole list is checked before apply runs, so a group with a missing element sends
            // nothing. With an empty list, as for ReferenceClock, the loop does nothing.
            for (const char* path : group.required) {
                if (!At(node, path)) {
                    throw sScriptFailure{group.missing};
                }
            }
            if (!group.apply(instrument, node, search)) {
                throw sScriptFailure{group.refused};
            }
        }
        return true;
    } catch (const sScriptFailure& script) {
        failure = script.text;
        return false;
    }
}

} // namespace KSV
