// The teslameter's measurement side: configuration commands, the run of a
// search and measurement with its status registers, and the fetch of the
// results in text or binary form.
#include "simulator/RQ6713Teslameter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace KSV::Simulator {

using Clock = std::chrono::steady_clock;

namespace {

// Standard SCPI error numbers: the -1xx group reports errors in the command itself, the -2xx group
// errors in carrying it out.
constexpr int kIllegalParameter = -224;
constexpr int kMissingParameter = -109;
constexpr int kUndefinedHeader = -113;
constexpr int kInitIgnored = -213;
constexpr int kDataStale = -230;

// Used for the proton-equivalent unit whatever ratio the probe array itself has.
constexpr double kProtonGyroHzPerT = 42.577478518e6;
// Bounds the replies of the sample arrays, which produce as many values as the client asks for.
constexpr std::size_t kMaxFetchCount = 100000;

// The index of a text is what the configuration stores as its unit, so the order must agree with
// the kUnit constants that FromHz and ToHz switch on.
const char* const kUnitTexts[] = {"T", "MT", "GAUS", "KGAU", "PPM", "MAHZP", "MAHZ"};

// A SCPI mnemonic in long form with its short form in upper case:
// "MANual" accepts MAN and MANUAL, in any case.
bool Mnemonic(const std::string& given, const char* pattern) {
    std::string shortForm, longForm;
    for (const char* p = pattern; *p; ++p) {
        // Digits count as part of the short form, which lets Boolean pass "0" and "1" as patterns.
        if (std::isupper(static_cast<unsigned char>(*p)) || std::isdigit(static_cast<unsigned char>(*p)))
            shortForm += *p;
        longForm += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    const std::string g = Scpi::ToUpper(given);
    // Only the two exact forms match: for "MANual" the in-between "MANU" is refused.
    return g == shortForm || g == longForm;
}

// The index of the first matching mnemonic, or -1.
int Choice(const std::string& given, std::initializer_list<const char*> patterns) {
    int index = 0;
    for (const char* p : patterns) {
        // Callers read a meaning from the position, so reordering a pattern list changes what a
        // command does.
        if (Mnemonic(given, p))
            return index;
        ++index;
    }
    return -1;
}

// A real number, optionally followed by one of the given unit suffixes (with
// or without a blank before it).
bool Number(const std::string& text, double& value, std::initializer_list<const char*> units = {}) {
    const std::string t = Scpi::Trim(text);
    if (t.empty())
        return false;
    const char* first = t.data();
    const char* last = t.data() + t.size();
    // std::from_chars does not accept a leading plus sign.
    if (*first == '+')
        ++first;
    const auto parsed = std::from_chars(first, last, value);
    // std::from_chars also reads "inf" and "nan", which must not get into the settings.
    if (parsed.ec != std::errc() || !std::isfinite(value))
        return false;
    // Whatever follows the number has to be a listed unit: "60 HZ" leaves "HZ", while "60x" leaves
    // "x" and fails. The value has already been written by then, so a caller that must keep its
    // old value on failure parses into a local.
    const std::string suffix = Scpi::Trim(std::string(parsed.ptr, last));
    if (suffix.empty())
        return true;
    for (const char* unit : units)
        if (Scpi::ToUpper(suffix) == unit)
            return true;
    return false;
}

// Accepts decimal digits only, up to and including max. A sign, a fraction or trailing text fails,
// and value is written only after every check has passed, so callers may hand in the live setting.
bool Whole(const std::string& text, unsigned long max, unsigned& value) {
    const std::string t = Scpi::Trim(text);
    unsigned long v = 0;
    const auto parsed = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || parsed.ec != std::errc() || parsed.ptr != t.data() + t.size() || v > max)
        return false;
    value = static_cast<unsigned>(v);
    return true;
}

bool Boolean(const std::string& text, bool& value) {
    const int choice = Choice(Scpi::Trim(text), {"0", "OFF", "1", "ON"});
    if (choice < 0)
        return false;
    // The false spellings hold positions 0 and 1 and the true ones 2 and 3, so the order of the
    // list above matters.
    value = choice >= 2;
    return true;
}

// Scientific notation with a point whatever the process's locale.
std::string Real(double value) {
    char text[40];
    // Nine digits follow the point, so 1.5 becomes "1.500000000e+00"; the longest result is well
    // inside the buffer. A NaN comes out as "nan".
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 9).ptr;
    return std::string(text, end);
}

// The type of the argument sets the width in the reply: a float adds four bytes, a double or
// uint64_t eight. Callers cast where the format asks for a certain width.
template <typename T>
void AppendLE(std::string& out, T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));  // the simulator runs on little-endian hosts
    out.append(reinterpret_cast<const char*>(bytes), sizeof(T));
}

// Firmware 1.22 and older sends doubles with their 32-bit halves swapped.
void AppendDouble(std::string& out, double value, bool swapHalves) {
    std::string bytes;
    AppendLE(bytes, value);
    // Bytes 0 to 7 go out in the order 4 5 6 7 0 1 2 3.
    if (swapHalves)
        bytes = bytes.substr(4, 4) + bytes.substr(0, 4);
    out += bytes;
}

// The field of a frequency in a unit; PPM is relative to a reference frequency.
double FromHz(double hz, double gyro, int unit, double referenceHz) {
    // At 42.577478518 MHz per tesla, 63.866217777 MHz is 1.5 T, which reads as 1500 in mT, 15000
    // in gauss and 15 in kilogauss.
    const double tesla = hz / gyro;
    switch (unit) {
    case kUnitT: return tesla;
    case kUnitMT: return tesla * 1e3;
    case kUnitGauss: return tesla * 1e4;
    case kUnitKiloGauss: return tesla * 10;
    case kUnitPpm: return (hz - referenceHz) / referenceHz * 1e6;
    case kUnitMHzProton: return tesla * kProtonGyroHzPerT / 1e6;
    default: return hz / 1e6;
    }
}

// The inverse of FromHz, used to bring search limits given in the current unit to hertz. Each case
// has to mirror its partner there, or a field read back from the instrument would no longer fall
// inside a window set around it. In PPM, a value of 100 with a 60 MHz reference gives 60.006 MHz.
double ToHz(double value, double gyro, int unit, double referenceHz) {
    switch (unit) {
    case kUnitT: return value * gyro;
    case kUnitMT: return value / 1e3 * gyro;
    case kUnitGauss: return value / 1e4 * gyro;
    case kUnitKiloGauss: return value / 10 * gyro;
    case kUnitPpm: return referenceHz * (1 + value * 1e-6);
    case kUnitMHzProton: return value * 1e6 / kProtonGyroHzPerT * gyro;
    default: return value * 1e6;
    }
}

} // namespace

// Registers a handler for each command pattern through l_Add. The small lambdas at the top build
// setters for one kind of value each and share the error handling of set. Handlers that depend on
// how far a run has come call l_AdvanceRun first, because nothing else moves the run on between
// commands.
void CRQ6713Teslameter::l_RegisterAcquisitionCommands() {
    using T = CRQ6713Teslameter;
    auto& a = m_acquisition;
    sAcquisitionConfig* config = &m_acquisition;

    // Setters of one value; a bad parameter is an illegal parameter error.
    auto set = [this](const std::string& pattern, std::function<bool(const std::string&)> apply) {
        // The handler owns a copy of apply, since the local lambdas are gone when commands arrive.
        // apply returns false to refuse a value, and an empty parameter never reaches it.
        l_Add(pattern, [apply](T& t, sContext& c) {
            if (c.command.parameters.empty())
                t.l_PushError(kMissingParameter, "Missing parameter");
            else if (!apply(c.command.parameters))
                t.l_PushError(kIllegalParameter, "Illegal parameter value");
        });
    };
    // The stored lambdas keep pointers into m_acquisition, which lives as long.
    auto number = [&set](const std::string& pattern, double& target, std::initializer_list<const char*> units = {}) {
        double* out = &target;
        // An initializer_list does not keep its elements alive, so the units are copied into a
        // vector that the handler can own.
        std::vector<const char*> u(units);
        set(pattern, [out, u](const std::string& p) {
            // Parsed into a local first, so a number with a wrong suffix leaves the setting as it
            // was.
            double v = 0;
            bool ok = u.empty() && Number(p, v);
            // Each unit is tried in turn because an initializer_list cannot be made from a vector.
            // A plain number passes on the first try, so the suffix stays optional.
            for (const char* unit : u)
                ok = ok || Number(p, v, {unit});
            return ok && (*out = v, true);
        });
    };
    // Whole writes its target only on success, so a refused value leaves the setting alone.
    auto whole = [&set](const std::string& pattern, unsigned& target, unsigned long max) {
        unsigned* out = &target;
        set(pattern, [out, max](const std::string& p) { return Whole(p, max, *out); });
    };
    auto flag = [&set](const std::string& pattern, bool& target) {
        bool* out = &target;
        set(pattern, [out](const std::string& p) { return Boolean(p, *out); });
    };
    // A mnemonic parameter, stored as its short form.
    auto mnemonic = [&set](const std::string& pattern, std::string& target, std::vector<const char*> choices) {
        std::string* out = &target;
        set(pattern, [out, choices](const std::string& p) {
            for (const char* choice : choices)
                if (Mnemonic(Scpi::Trim(p), choice)) {
                    // Only the capitals of the pattern are kept, so both "MAN" and "manual" are
                    // stored as "MAN". Comparisons elsewhere, such as the one with "REP" in
                    // l_MeasurementMs, rely on this short form.
                    out->clear();
                    for (const char* q = choice; *q; ++q)
                        if (std::isupper(static_cast<unsigned char>(*q)))
                            *out += *q;
                    return true;
                }
            return false;
        });
    };

    set(":UNIT", [config](const std::string& p) {
        // The bound must equal the number of entries in kUnitTexts. Changing the unit converts no
        // stored limit: the numbers stay and are read in the new unit.
        for (int i = 0; i < 7; ++i)
            if (Scpi::ToUpper(Scpi::Trim(p)) == kUnitTexts[i])
                return (config->unit = i, true);
        return false;
    });
    l_Add(":UNIT?", [](T& t, sContext& c) { c.reply = kUnitTexts[t.m_acquisition.unit]; });
    set(":FORMat:DATA", [config](const std::string& p) {
        const int choice = Choice(Scpi::Trim(p), {"ASCii", "INTeger"});
        // This one flag switches the search progress and every fetch below between text and binary
        // blocks.
        return choice >= 0 && (config->binary = choice == 1, true);
    });
    l_Add(":FORMat:DATA?", [](T& t, sContext& c) { c.reply = t.m_acquisition.binary ? "INT" : "ASC"; });

    // Search: the two firmware generations know different forms.
    l_Add(":CONFigure:SEARch:ENABle", [](T& t, sContext& c) {
        // The older generation has no separate switch; there the search mode decides whether a
        // search runs.
        if (t.l_FirmwareAtMost(1, 22))
            return t.l_PushError(kUndefinedHeader, "Undefined header");
        if (!Boolean(c.command.parameters, t.m_acquisition.searchEnabled))
            t.l_PushError(kIllegalParameter, "Illegal parameter value");
    });
    l_Add(":CONFigure:SEARch:MODE", [](T& t, sContext& c) {
        const bool older = t.l_FirmwareAtMost(1, 22);
        const int choice = Choice(Scpi::Trim(c.command.parameters), {"AUTO", "MANual", "CUSTom"});
        // CUSTom exists in the older generation only.
        if (choice < 0 || (choice == 2 && !older))
            return t.l_PushError(kIllegalParameter, "Illegal parameter value");
        t.m_acquisition.searchMode = choice == 0 ? "AUTO" : choice == 1 ? "MAN" : "CUST";
        // Older firmware: MAN measures at a fixed value without searching.
        if (older)
            t.m_acquisition.searchEnabled = choice != 1;
    });
    number(":CONFigure:SEARch:LEVel", a.searchLevelV, {"V"});
    number(":CONFigure:SEARch:FSTEp", a.searchStepHz, {"HZ"});
    // Stored as a bare number and converted with the unit in force when an acquisition finishes,
    // so a later :UNIT changes its meaning. The LOW and HIGH limits behave the same way.
    number(":CONFigure:SEARch:VALue", a.searchValue);
    // Both spellings write the same two limits. Setting either one also turns on the window test
    // in l_FinishAcquisition.
    for (const char* prefix : {":CONFigure:SEARch", ":CONFigure:SEARch:LIMit"}) {
        set(std::string(prefix) + ":LOW", [config](const std::string& p) {
            return Number(p, config->searchLow) && (config->searchWindowSet = true);
        });
        set(std::string(prefix) + ":HIGH", [config](const std::string& p) {
            return Number(p, config->searchHigh) && (config->searchWindowSet = true);
        });
    }

    mnemonic(":CONFigure:MEASure:MODE", a.measureMode, {"AUTO", "MANual"});
    number(":CONFigure:MEASure:LEVel", a.measureLevel);
    whole(":CONFigure:MEASure:HYSTeresis", a.measureHysteresis, 1000000);
    flag(":CONFigure:MEASure:REJection", a.spuriousRejection);
    number(":CONFigure:MEASure:BANDwidth", a.bandwidth);
    whole(":CONFigure:MEASure:POINts", a.fitPoints, 1000000);
    whole(":CONFigure:TRACking:HYSTeresis", a.trackingHysteresis, 1000000);
    number(":CONFigure:TRACking:LOW", a.trackingLow);
    number(":CONFigure:TRACking:HIGH", a.trackingHigh);

    for (int k = 0; k < 2; ++k) {
        // The commands count the averaging stages from 1 and the arrays from 0, so :AVERage2 is
        // index 1, the stage that l_MeasurementMs and l_FinishAcquisition look at.
        const std::string head = ":AVERage" + std::to_string(k + 1);
        flag(head + ":STATe", a.averagingOn[k]);
        // MOVing is accepted by the second stage only.
        if (k == 0)
            mnemonic(head + ":TCONtrol", a.averagingControl[k], {"EXPonential", "REPeat"});
        else
            mnemonic(head + ":TCONtrol", a.averagingControl[k], {"EXPonential", "MOVing", "REPeat"});
        // A count of 0 is accepted here; the users of the second stage's count raise it to 1.
        whole(head + ":COUNt", a.averagingCount[k], 10000);
    }

    mnemonic(":SOURce:PULSe:MODE", a.pulseMode, {"AUTO", "MANual"});
    number(":SOURce:PULSe:PERiod", a.pulsePeriod);
    number(":SOURce:PULSe:WIDTh", a.pulseWidth);
    // The mode answers in the mixed case the instrument uses.
    l_Add(":SOURce:PULSe:MODE?", [](T& t, sContext& c) { c.reply = t.m_acquisition.pulseMode == "AUTO" ? "AUTO" : "MANual"; });
    l_Add(":SOURce:PULSe:PERiod?", [](T& t, sContext& c) { c.reply = Real(t.m_acquisition.pulsePeriod); });
    l_Add(":SOURce:PULSe:WIDTh?", [](T& t, sContext& c) { c.reply = Real(t.m_acquisition.pulseWidth); });

    mnemonic(":SENSe:SWEep:MODE", a.sweepMode, {"AUTO", "MANual"});
    number(":SENSe:SWEep:TIME", a.sweepTime);
    number(":SENSe:SWEep:FREQuency", a.sweepRate);
    number(":SENSe:SWEep:OFFSet:TIME", a.deadTime);

    mnemonic(":CONFigure:PROBe:MODE", a.probeTuneMode, {"AUTO", "MANual"});
    number(":CONFigure:PROBe:MATChing", a.matching);
    number(":CONFigure:PROBe:TUNing", a.tuningV, {"V"});

    mnemonic(":TRIGger:SEQuence#:SOURce", a.triggerSource, {"IMMediate", "TIMer", "BUS", "EXTernal"});
    whole(":TRIGger:SEQuence#:COUNt", a.triggerCount, 1000000);
    number(":TRIGger:SEQuence#:TIMer", a.triggerTimer);
    mnemonic(":TRIGger:SEQuence#:SLOPe", a.triggerSlope, {"POSitive", "NEGative", "EITHer"});

    set(":INPut:CLOCk", [config](const std::string& p) {
        const int choice = Choice(Scpi::Trim(p), {"INTernal", "EXTernal"});
        return choice >= 0 && (config->externalClock = choice == 1, true);
    });
    set(":ROUTe:PROBe:REMote:LEDMode", [config](const std::string& p) {
        // Goes through a local because Whole fills an unsigned and the setting is an int; modes 0
        // to 5 are accepted.
        unsigned mode = 0;
        return Whole(p, 5, mode) && (config->busyLedMode = int(mode), true);
    });
    flag(":ROUTe:CLOSe:LLISt", a.limitedList);

    // Run control.
    l_Add(":INITiate", [](T& t, sContext&) {
        // A run whose time is up turns idle only when it is advanced. Without this call, a
        // finished run would still count as busy and the new start would be refused.
        t.l_AdvanceRun();
        if (t.m_run.phase != sAcquisitionRun::ePhase::Idle)
            return t.l_PushError(kInitIgnored, "Init ignored");
        t.l_StartRun();
    });
    l_Add(":INITiate:CONTinuous", [](T& t, sContext& c) {
        bool on = false;
        if (!Boolean(c.command.parameters, on))
            return t.l_PushError(kIllegalParameter, "Illegal parameter value");
        t.l_AdvanceRun();
        // Switching off does not stop the acquisition in progress; l_AdvanceRun goes idle once
        // that one finishes. Switching on starts a run only from idle, so a single run in progress
        // carries on and then repeats.
        t.m_run.continuous = on;
        if (on && t.m_run.phase == sAcquisitionRun::ePhase::Idle)
            t.l_StartRun();
    });
    l_Add(":ABORt", [](T& t, sContext&) {
        // Goes idle without l_FinishAcquisition, so the interrupted acquisition adds no results
        // and is not counted.
        t.m_run.phase = sAcquisitionRun::ePhase::Idle;
        t.m_operation.Set(kOperRunning | kOperSearching, false);
        // A continuous run starts over at once.
        if (t.m_run.continuous)
            t.l_StartRun();
    });

    // Status registers: condition, event (cleared by reading) and enable.
    const std::pair<const char*, sStatusRegister T::*> registers[] = {
        {":STATus:QUEStionable", &T::m_questionable},
        {":STATus:OPERation", &T::m_operation},
        {":STATus:OPERation:BIT11", &T::m_operationBit11},
        {":STATus:OPERation:BIT12", &T::m_operationBit12},
        {":STATus:QUEStionable:BIT12", &T::m_questionableBit12},
    };
    for (const auto& [head, member] : registers) {
        const std::string h = head;
        // A structured binding cannot be captured by a lambda before C++20, hence the plain copies
        // of the name and the member pointer.
        auto reg = member;
        l_Add(h + ":CONDition?", [reg](T& t, sContext& c) {
            // Brings the status bits up to the present moment, so a client that polls sees the
            // search end and the run stop.
            t.l_AdvanceRun();
            c.reply = std::to_string((t.*reg).condition);
        });
        l_Add(h + ":EVENt?", [reg](T& t, sContext& c) {
            t.l_AdvanceRun();
            // The reply is made before the clearing, so each event is reported once.
            c.reply = std::to_string((t.*reg).event);
            (t.*reg).event = 0;
        });
        l_Add(h + ":ENABle?", [reg](T& t, sContext& c) { c.reply = std::to_string((t.*reg).enable); });
        l_Add(h + ":ENABle", [reg](T& t, sContext& c) {
            unsigned value = 0;
            // The registers are 16 bits wide; a larger mask is refused rather than cut.
            if (!Whole(c.command.parameters, 0xFFFF, value))
                return t.l_PushError(kIllegalParameter, "Illegal parameter value");
            (t.*reg).enable = static_cast<uint16_t>(value);
        });
    }

    // Search progress: a block (progress byte, then the frequency being
    // looked at) in binary format, "progress,value" in text.
    l_Add(":FETCh:SPRogress?", [](T& t, sContext& c) {
        t.l_AdvanceRun();
        const auto& cfg = t.m_acquisition;
        // Interpolates between the search limits in the unit they were given in: with limits 60
        // and 70, a progress of 25 gives 62.5.
        const double value = cfg.searchLow + (cfg.searchHigh - cfg.searchLow) * t.m_run.searchProgress / 100.0;
        if (!cfg.binary) {
            c.reply = std::to_string(t.m_run.searchProgress) + "," + Real(value);
            return;
        }
        std::string data(1, static_cast<char>(t.m_run.searchProgress));
        // The value is a swapped double in the older generation and a float in the newer one, so
        // the block holds 9 or 5 bytes.
        if (t.l_FirmwareAtMost(1, 22))
            AppendDouble(data, value, true);
        else
            AppendLE(data, static_cast<float>(value));
        c.reply = Scpi::Block(data);
    });

    // Fetch of the last acquisition's arrays, each with a count.
    using tFormatter = std::function<void(T&, const sProbeResult&, std::string&, bool binary)>;
    // Each formatter appends one probe's entry. The loop below supplies the separators and the
    // framing, so a formatter must add neither.
    const std::pair<const char*, tFormatter> arrays[] = {
        {":FETCh:ARRay:FLUX?",
         [](T& t, const sProbeResult& r, std::string& out, bool binary) {
             // Results are kept in hertz and converted on each fetch, so changing the unit also
             // changes how the last results read.
             const double v = FromHz(r.frequencyHz, r.gyroHzPerT, t.m_acquisition.unit, t.l_ReferenceHz());
             if (binary)
                 AppendDouble(out, v, t.l_FirmwareAtMost(1, 22));
             else
                 out += Real(v);
         }},
        {":FETCh:ARRay:SIGMa?",
         [](T&, const sProbeResult& r, std::string& out, bool binary) {
             // Both sides of the conditional must have type void, hence the cast around the text
             // branch.
             binary ? AppendLE(out, r.sigmaPpm) : void(out += Real(r.sigmaPpm));
         }},
        {":FETCh:ARRay:UNIFormity?",
         [](T&, const sProbeResult& r, std::string& out, bool binary) {
             binary ? AppendLE(out, r.uniformity) : void(out += Real(r.uniformity));
         }},
        {":FETCh:ARRay:CHANnel?",
         [](T&, const sProbeResult& r, std::string& out, bool binary) {
             if (binary) {
                 out.append(r.channel.begin(), r.channel.end());
                 // In binary the channel's bytes end with a zero byte, which marks where one entry
                 // stops and the next begins.
                 out += '\0';
             } else {
                 out += Scpi::FormatChannel(r.channel);
             }
         }},
        {":FETCh:ARRay:TIMe?",
         [](T&, const sProbeResult& r, std::string& out, bool binary) {
             binary ? AppendLE(out, r.timeMs) : void(out += std::to_string(r.timeMs));
         }},
        {":FETCh:ARRay:STATus?",
         [](T&, const sProbeResult& r, std::string& out, bool binary) {
             // The binary status takes a single byte; the text form goes through std::to_string to
             // give digits rather than a raw character.
             binary ? void(out += static_cast<char>(r.status)) : void(out += std::to_string(r.status));
         }},
        {":FETCh:ARRay:VLM?",
         [](T&, const sProbeResult& r, std::string& out, bool binary) {
             binary ? AppendLE(out, r.validCount) : void(out += std::to_string(r.validCount));
         }},
    };
    for (const auto& [pattern, format] : arrays) {
        // In text form a channel list is wrapped in "(@" and ")", unlike the other arrays; binary
        // blocks are framed alike for all of them.
        const bool channels = std::strstr(pattern, "CHAN") != nullptr;
        auto f = format;
        l_Add(pattern, [f, channels](T& t, sContext& c) {
            unsigned count = 0;
            // The count is required and must lie between 1 and kMaxFetchCount; a missing one fails
            // as an illegal value too.
            if (!Whole(c.command.parameters, kMaxFetchCount, count) || count == 0)
                return t.l_PushError(kIllegalParameter, "Illegal parameter value");
            t.l_AdvanceRun();
            // Starting a run clears this flag, so old results cannot be taken for those of a run
            // still in its first acquisition.
            if (!t.m_run.haveResults)
                return t.l_PushError(kDataStale, "Data stale");
            const bool binary = t.m_acquisition.binary;
            // Asking for more entries than there are probe results returns just those present,
            // without an error.
            const std::size_t n = std::min<std::size_t>(count, t.m_run.results.size());
            std::string data;
            for (std::size_t i = 0; i < n; ++i) {
                // Binary entries follow each other directly; only text has commas between them.
                if (!binary && i)
                    data += ",";
                f(t, t.m_run.results[i], data, binary);
            }
            if (binary)
                c.reply = Scpi::Block(data);
            else
                c.reply = channels ? "(@" + data + ")" : data;
        });
    }

    // Scalars of the last acquisition: intermediate frequency, relative
    // signal level and the RF frequency, in hertz.
    auto scalar = [this](const char* pattern, std::function<double(T&)> value, bool single) {
        l_Add(pattern, [value, single](T& t, sContext& c) {
            t.l_AdvanceRun();
            if (!t.m_run.haveResults)
                return t.l_PushError(kDataStale, "Data stale");
            const double v = value(t);
            std::string data;
            if (!t.m_acquisition.binary)
                c.reply = Real(v);
            else {
                // single selects a float for the binary form. Doubles need the half swap that goes
                // with the firmware.
                single ? AppendLE(data, static_cast<float>(v)) : AppendDouble(data, v, t.l_FirmwareAtMost(1, 22));
                c.reply = Scpi::Block(data);
            }
        });
    };
    scalar(":FETCh:SCALar:IFRequency?", [](T&) { return 125e3; }, false);
    scalar(":FETCh:SCALar:RELative?", [](T&) { return 0.8; }, true);
    scalar(":FETCh:SCALar:RFFRequency?", [](T& t) {
        double sum = 0;
        std::size_t n = 0;
        // Probes without a resonance hold NaN and would spoil the sum, so the mean covers the
        // others. With none left, the reply is NaN instead of a division by zero.
        for (const auto& r : t.m_run.results)
            if (std::isfinite(r.frequencyHz))
                sum += r.frequencyHz, ++n;
        return n ? sum / double(n) : std::numeric_limits<double>::quiet_NaN();
    }, false);

    // Sample arrays: their leading values (sample period; for the spectrum
    // the first frequency and the step), then the samples of a decaying echo.
    const std::pair<const char*, int> samples[] = {
        {":FETCh:ARRay:NMRSignal?", 1}, {":FETCh:ARRay:FFTBuffer?", 1},
        {":FETCh:ARRay:SPECtrum?", 2},  {":FETCh:ARRay:FIT?", 1},
    };
    // The number of leading values is copied for the capture, as with the register names above.
    for (const auto& [pattern, heads] : samples) {
        const int h = heads;
        l_Add(pattern, [h](T& t, sContext& c) {
            unsigned count = 0;
            if (!Whole(c.command.parameters, kMaxFetchCount, count) || count == 0)
                return t.l_PushError(kIllegalParameter, "Illegal parameter value");
            t.l_AdvanceRun();
            if (!t.m_run.haveResults)
                return t.l_PushError(kDataStale, "Data stale");
            std::vector<float> values;
            // The leading values come on top of the count: a spectrum asked for with count 1
            // returns three values, the other arrays two.
            values.push_back(1e-6f);
            if (h == 2)
                values.push_back(100.0f);
            // A cosine under an exponential envelope, starting at 1.0 and falling to 1/e of its
            // height after 64 samples. It depends on the index alone, so repeated fetches give the
            // same curve.
            for (unsigned i = 0; i < count; ++i)
                values.push_back(static_cast<float>(std::exp(-double(i) / 64.0) * std::cos(0.3 * i)));
            std::string data;
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (t.m_acquisition.binary)
                    AppendLE(data, values[i]);
                else
                    data += (i ? "," : "") + Real(values[i]);
            }
            c.reply = t.m_acquisition.binary ? Scpi::Block(data) : data;
        });
    }
}

// Turns nominal milliseconds into real waiting time: 200 ms at a scale of 0.5 lasts 100 ms, and a
// scale of 0 makes a phase end at once. Negative products count as zero, so a phase cannot end
// before it starts.
Clock::duration CRQ6713Teslameter::l_Scaled(double ms) const {
    const double scaled = std::max(0.0, ms * m_settings.timeScale);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(scaled));
}

// Takes the central frequency of the first peripheral that has a probe array. The fallback is not
// zero because FromHz divides by the reference.
double CRQ6713Teslameter::l_ReferenceHz() const {
    for (const auto& p : m_settings.peripherals)
        if (p.hasProbeArray)
            return p.probeArray.freqCentralHz;
    return 1e6;
}

// Sets the deadline of the first phase only; l_AdvanceRun times the measurement when the search
// ends. Callers check for idle or reset the phase themselves, as this overwrites whatever was
// running.
void CRQ6713Teslameter::l_StartRun() {
    const auto now = Clock::now();
    const bool search = m_acquisition.searchEnabled;
    m_run.phase = search ? sAcquisitionRun::ePhase::Searching : sAcquisitionRun::ePhase::Measuring;
    m_run.phaseStart = now;
    // The deadline is fixed here, so a later change of the time scale does not move it.
    m_run.phaseEnd = now + l_Scaled(search ? m_settings.searchMs : l_MeasurementMs());
    m_run.searchProgress = 0;
    // The fetch commands report stale data until l_FinishAcquisition sets this again. The results
    // themselves are left in place until then.
    m_run.haveResults = false;
    m_operation.Set(kOperRunning, true);
    m_operation.Set(kOperSearching, search);
}

double CRQ6713Teslameter::l_MeasurementMs() const {
    const bool repeat = m_acquisition.averagingOn[1] && m_acquisition.averagingControl[1] == "REP";
    // Only repeat averaging in the second stage lengthens a measurement: 100 ms with a count of 10
    // takes 1000 ms. l_FinishAcquisition uses the same condition to choose its number of readings,
    // so the two have to change together.
    return double(m_settings.acquisitionMs) * (repeat ? std::max(1u, m_acquisition.averagingCount[1]) : 1u);
}

// Moves the run to where it should be by now. There is no timer behind it: time passes for the run
// only when a command or Running calls this. It must not lock m_mutex, because Running already
// holds it and a std::mutex cannot be locked twice by one thread.
void CRQ6713Teslameter::l_AdvanceRun() {
    using ePhase = sAcquisitionRun::ePhase;
    const auto now = Clock::now();
    if (m_run.phase == ePhase::Searching) {
        const auto total = m_run.phaseEnd - m_run.phaseStart;
        const auto done = now - m_run.phaseStart;
        // A search of zero length counts as complete, which avoids dividing by zero. Otherwise the
        // percentage is rounded down: 250 ms of 1000 ms gives 25.
        m_run.searchProgress = total.count() <= 0 || done >= total
                                   ? 100
                                   : static_cast<uint8_t>(100 * double(done.count()) / double(total.count()));
        if (now < m_run.phaseEnd)
            return;
        m_operation.Set(kOperSearching, false);
        m_run.phase = ePhase::Measuring;
        // The measurement starts at the planned end of the search, not at the time of this call.
        // After a 200 ms search and a 100 ms measurement, a first poll at 350 ms therefore passes
        // through both phases at once.
        m_run.phaseStart = m_run.phaseEnd;
        m_run.phaseEnd = m_run.phaseStart + l_Scaled(l_MeasurementMs());
    }
    if (m_run.phase != ePhase::Measuring || now < m_run.phaseEnd)
        return;
    // Results are made before the phase changes, so a caller that finds the run idle after its
    // natural end also finds the results.
    l_FinishAcquisition();
    if (!m_run.continuous) {
        m_run.phase = ePhase::Idle;
        m_operation.Set(kOperRunning, false);
        return;
    }
    // A continuous run tracks the resonance without searching again; a
    // reader that comes late sees the latest acquisition only.
    const auto period = l_Scaled(l_MeasurementMs());
    // With an end at 1000 ms, a 100 ms period and a call at 1550 ms, the next acquisition spans
    // 1450 to 1550 ms; a call at 1030 ms keeps the regular 1000 to 1100 ms. The new end is never
    // earlier than now, so missed periods do not pile up, and they count as one cycle.
    m_run.phaseStart = std::max(m_run.phaseEnd, now - period);
    m_run.phaseEnd = m_run.phaseStart + period;
}

// Replaces the results with one entry per selected probe, in the order of the selection. Each
// entry is simulated from the field model and then tested against the search settings and the
// probe's range.
void CRQ6713Teslameter::l_FinishAcquisition() {
    const auto& cfg = m_acquisition;
    const bool repeat = cfg.averagingOn[1] && cfg.averagingControl[1] == "REP";
    const unsigned acquisitions = repeat ? std::max(1u, cfg.averagingCount[1]) : 1u;
    // Read once, so all probes share the same drift and time stamp and repeated readings differ by
    // noise alone.
    const double t = ElapsedSeconds();
    // The instrument's time, on its own clock.
    const uint64_t nowMs = m_startSystemMs + static_cast<uint64_t>(t * 1000.0);
    m_run.results.clear();
    for (const auto& channel : m_selected) {
        // The selection names a probe array (all its probes) or one probe of it.
        for (const auto& p : m_settings.peripherals) {
            // The selected channel must be the array's channel or that plus one element. The size
            // tests come first because std::equal reads as many elements from the selection as the
            // array's channel has.
            if (!p.hasProbeArray || channel.size() < p.channel.size() || channel.size() > p.channel.size() + 1 ||
                !std::equal(p.channel.begin(), p.channel.end(), channel.begin()))
                continue;
            const auto& probes = p.probeArray.probes;
            std::size_t first = 0, last = probes.size();
            if (channel.size() > p.channel.size()) {
                // Probes are numbered from 1 in a channel. A final 0 wraps around here and is
                // caught by the test below, as is a number beyond the last probe; such a selection
                // adds no entry.
                first = std::size_t(channel.back()) - 1;
                last = first + 1;
                if (channel.back() == 0 || first >= probes.size())
                    continue;
            }
            const double gyro = p.probeArray.gyroRatio;
            const double reference = p.probeArray.freqCentralHz;
            for (std::size_t k = first; k < last; ++k) {
                sProbeResult r;
                r.channel = p.channel;
                // Names the single probe even when the whole array was selected, with the same
                // numbering from 1.
                r.channel.push_back(static_cast<uint8_t>(k + 1));
                r.gyroHzPerT = gyro;
                r.timeMs = nowMs;
                double sum = 0, squares = 0;
                for (unsigned i = 0; i < acquisitions; ++i) {
                    const double f = m_field.FrequencyHz(probes[k].position, gyro, t);
                    sum += f;
                    squares += f * f;
                }
                const double mean = sum / acquisitions;
                // Sample variance from running sums: readings 1, 2 and 3 give sum 6, squares 14
                // and mean 2, so (14 - 12) / 2 = 1. Rounding can leave a tiny negative value when
                // readings nearly agree, and the square root would then be NaN, hence the floor at
                // zero.
                const double variance = acquisitions > 1 ? std::max(0.0, (squares - sum * mean) / (acquisitions - 1)) : 0;
                // The resonance must lie in the search window (or near the
                // fixed value) and in the probe's own range.
                bool found = mean >= probes[k].freqMinHz && mean <= probes[k].freqMaxHz;
                if (cfg.searchEnabled && cfg.searchWindowSet) {
                    // Converted with this array's own ratio and central frequency, so one window
                    // can mean different frequencies for different arrays.
                    const double low = ToHz(cfg.searchLow, gyro, cfg.unit, reference);
                    const double high = ToHz(cfg.searchHigh, gyro, cfg.unit, reference);
                    // The limits may be given in either order.
                    found = found && mean >= std::min(low, high) && mean <= std::max(low, high);
                } else if (!cfg.searchEnabled) {
                    const double value = ToHz(cfg.searchValue, gyro, cfg.unit, reference);
                    // Without a search the resonance has to lie within half a percent of the fixed
                    // value, which is 300 kHz at 60 MHz.
                    found = found && std::fabs(mean - value) <= 0.005 * mean;
                }
                if (found) {
                    r.frequencyHz = mean;
                    // A single reading has no spread of its own, so the magnet's configured noise
                    // stands in for it.
                    r.sigmaPpm = static_cast<float>(acquisitions > 1 ? std::sqrt(variance) / mean * 1e6
                                                                     : m_settings.magnet.noisePpm);
                    // Falls from 1 towards 0 as the spread grows; a sigma of 1 ppm gives 0.5.
                    r.uniformity = static_cast<float>(1.0 / (1.0 + r.sigmaPpm));
                    r.validCount = acquisitions;
                } else {
                    // A probe without resonance still gets an entry, so the positions in all
                    // fetched arrays stay aligned. NaN marks the missing values, and the status
                    // becomes 1.
                    r.frequencyHz = std::numeric_limits<double>::quiet_NaN();
                    r.sigmaPpm = std::numeric_limits<float>::quiet_NaN();
                    r.status = 1;
                }
                m_run.results.push_back(r);
            }
        }
    }
    m_run.haveResults = true;
    ++m_run.cycles;
    // Sets the event bit directly and leaves the condition alone: a finished result is a moment,
    // not a lasting state. The bit stays until the event register is read.
    m_operation.event |= kOperResultReady;
}

// True for a channel made of an array's channel plus a probe number from 1 to the number of
// probes. The array's own channel is not a probe.
bool CRQ6713Teslameter::l_IsProbe(const Scpi::tChannel& channel) const {
    if (channel.empty())
        return false;
    // Needs at least one element, which the test for empty ensures.
    const Scpi::tChannel parent(channel.begin(), channel.end() - 1);
    for (const auto& p : m_settings.peripherals)
        if (p.hasProbeArray && p.channel == parent)
            return channel.back() >= 1 && channel.back() <= p.probeArray.probes.size();
    return false;
}

// Returns a copy made under the lock, so the caller can read it while commands go on changing the
// settings.
sAcquisitionConfig CRQ6713Teslameter::Configuration() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_acquisition;
}

Scpi::tChannelList CRQ6713Teslameter::SelectedChannels() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_selected;
}

bool CRQ6713Teslameter::Running() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without this, a run whose time has passed would be reported as still going until the next
    // command that advances it.
    l_AdvanceRun();
    return m_run.phase != sAcquisitionRun::ePhase::Idle;
}

// Reads the counter as the last advance left it and does not move the run on itself.
uint64_t CRQ6713Teslameter::CompletedAcquisitions() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_run.cycles;
}

// Press and release happen under one lock, so a reader that takes the lock never finds the button
// held. SetRemoteButton is the way to hold it.
void CRQ6713Teslameter::PressRemoteButton() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_operationBit12.Set(kBit12RemoteButton, true);
    m_operationBit12.Set(kBit12RemoteButton, false);
}

void CRQ6713Teslameter::SetRemoteButton(bool pressed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_operationBit12.Set(kBit12RemoteButton, pressed);
}

void CRQ6713Teslameter::SetTimeScale(double scale) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Negative scales become 0. The new scale applies from the next phase on, since deadlines
    // already set are kept.
    m_settings.timeScale = std::max(0.0, scale);
}

} // namespace KSV::Simulator
