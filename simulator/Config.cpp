/*
 * Reads a text file of [section] headers and key = value lines into the simulator's configuration.
 * ReadSimulatorConfig works on a copy of the caller's settings and passes each pair to the sParser
 * method of the open section, which converts it and writes it into that copy. A method answers
 * false for an unknown key or a bad value, and the reader turns that into an error with path and
 * line number. The copy replaces the caller's settings after the last line and a trial build of
 * the probe array data have succeeded, so a failed read leaves them as they were.
 */
#include "simulator/Simulator.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

namespace KSV::Simulator {
namespace {

bool ToDouble(const std::string& text, double& out) {
    std::istringstream in(text);
    // The classic locale makes the decimal separator a dot, whatever the program's global locale
    // is.
    in.imbue(std::locale::classic());
    in >> out;
    // The whole text has to be consumed: "1.5" passes, "1.5x" leaves an x behind and fails.
    return in && (in >> std::ws).eof();
}

bool ToUnsigned(const std::string& text, unsigned long long max, unsigned long long& out, int base = 10) {
    // std::stoull accepts a sign and would wrap "-1" round to a huge value, so signs are refused
    // first.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    try {
        std::size_t used = 0;
        out = std::stoull(text, &used, base);
        // With max 255, "300" returns false although `out` already holds 300, so callers must not
        // use `out` after a failure. "12ms" fails because two of its four characters were used.
        // Text without digits, or too large for the type, throws and ends in the catch.
        return used == text.size() && out <= max;
    } catch (const std::exception&) {
        return false;
    }
}

// Accepts these lower-case spellings alone. The result tells whether the text was understood, not
// its value: the comma expression stores the value and then returns true, so "no" gives true with
// `out` false.
bool ToBool(const std::string& text, bool& out) {
    if (text == "yes" || text == "true" || text == "1" || text == "on")
        return out = true, true;
    if (text == "no" || text == "false" || text == "0" || text == "off")
        return out = false, true;
    return false;
}

// Borrows the SCPI channel list parser by wrapping the text, so "3" is parsed as "(@3)". A text
// that yields several channels is refused, as a peripheral sits at one.
bool ToChannel(const std::string& text, Scpi::tChannel& out) {
    Scpi::tChannelList list;
    if (!Scpi::ParseChannelList("(@" + text + ")", list) || list.size() != 1)
        return false;
    out = list[0];
    return true;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Holds what must be remembered between lines. In its section methods, a setter of the form (field
// = v, true) accepts an empty value, while one that begins with !v.empty() refuses it.
struct sParser {
    explicit sParser(sSimulatorConfig& c) : config(c) {}

    sSimulatorConfig& config;
    // The peripheral of the current [probe_array] or [adapter] section.
    int current = -1;
    // Set by the first peripheral section, so the default peripherals are cleared once and later
    // sections add to the list.
    bool routerListed = false;
    // Belongs to the current section: reset at its header and set by its first `probe` line.
    bool probesListed = false;

    // Looks the peripheral up by index because adding another one may move the vector's elements.
    // Valid once a [probe_array] or [adapter] header has set `current`, which the reader ensures
    // by choosing the method from the open section.
    sPeripheral& Current() { return config.teslameter.peripherals[std::size_t(current)]; }

    bool Number(const std::string& v, double& out) { return ToDouble(v, out); }
    template <typename T>
    bool Whole(const std::string& v, T& out, unsigned long long max, int base = 10) {
        // Parsed into a local first, so `out` keeps its old value on failure. The cast does not
        // check anything: `max` must fit into T.
        unsigned long long value = 0;
        if (!ToUnsigned(v, max, value, base))
            return false;
        out = static_cast<T>(value);
        return true;
    }

    bool Teslameter(const std::string& key, const std::string& v) {
        auto& t = config.teslameter;
        if (key == "serial") return !v.empty() && (t.serialNumber = v, true);
        if (key == "model") return (t.model = v, true);
        if (key == "manufacturer") return (t.manufacturer = v, true);
        if (key == "firmware") return (t.firmware = v, true);
        if (key == "calibration_date") return (t.calibrationDate = v, true);
        if (key == "usb") return ToBool(v, config.usb);
        if (key == "tcpip") return ToBool(v, config.tcpip);
        if (key == "host") return !v.empty() && (config.host = v, true);
        if (key == "alias") return (config.alias = v, true);
        if (key == "router_delay_ms") return Whole(v, t.routerDelayMs, 60000);
        if (key == "late_answer_ms") return Whole(v, t.lateAnswerMs, 600000);
        if (key == "search_ms") return Whole(v, t.searchMs, 600000);
        if (key == "acquisition_ms") return Whole(v, t.acquisitionMs, 600000);
        // Zero is allowed. A negative number is stored before the test fails, which does no harm
        // because the whole copy is then dropped.
        if (key == "time_scale") return Number(v, t.timeScale) && t.timeScale >= 0;
        if (key == "socket_directory") return (config.socketDirectory = v, true);
        if (key == "resource_table") return (config.resourceTable = v, true);
        return false;
    }

    bool Magnet(const std::string& key, const std::string& v) {
        auto& m = config.teslameter.magnet;
        if (key == "field") return Number(v, m.centralFieldT);
        if (key == "noise_ppm") return Number(v, m.noisePpm) && m.noisePpm >= 0;
        if (key == "drift_ppm_per_hour") return Number(v, m.driftPpmPerHour);
        if (key == "seed") return Whole(v, config.teslameter.fieldSeed, 0xFFFFFFFFull);
        if (key == "gradient") {
            const auto words = Words(v);
            // Needs exactly three numbers, as in "0.1 0 0", stored in that order.
            if (words.size() != 3)
                return false;
            for (int i = 0; i < 3; ++i)
                if (!Number(words[i], m.gradientTPerM[i]))
                    return false;
            return true;
        }
        return false;
    }

    bool ProbeArray(const std::string& key, const std::string& v) {
        auto& p = Current();
        auto& d = p.probeArray;
        if (key == "channel") return ToChannel(v, p.channel);
        if (key == "format_version") return Whole(v, d.formatVersion, 2) && d.formatVersion >= 1;
        // The code is kept in both the probe array's data and the peripheral's own record; both
        // are set here so that they agree. `serial` and `description` do the same.
        if (key == "model_code") return Whole(v, d.modelCode, 0xFFFF) && Whole(v, p.model, 0xFFFF);
        if (key == "serial") return Whole(v, d.serialNumber, 0xFFFFFF) && Whole(v, p.serialNumber, 0xFFFFFF);
        if (key == "name") return (d.name = v, true);
        if (key == "description") return (d.description = v, p.description = v, true);
        if (key == "frequency_min_hz") return Number(v, d.freqMinHz);
        if (key == "frequency_central_hz") return Number(v, d.freqCentralHz);
        if (key == "frequency_max_hz") return Number(v, d.freqMaxHz);
        if (key == "gyro_ratio") return Number(v, d.gyroRatio);
        if (key == "normalization_date") return (d.normalizationDate = v, true);
        if (key == "probes") {
            std::size_t n = 0;
            if (!Whole(v, n, 255))
                return false;
            // Replaces the probes with n generated ones, using the serial number known at this
            // point; a `serial` line further down comes too late for this call. `probesListed`
            // stays as it is, so a first `probe` line afterwards discards the generated set.
            d.probes = MakeProbeArray(n, d.serialNumber).probes;
            return true;
        }
        if (key == "probe") {
            // Six words: lowest, highest and step frequency in Hz, then the three position
            // coordinates. The step is a whole number up to 65535, the others may have decimals.
            const auto w = Words(v);
            sProbeDescription probe;
            if (w.size() != 6 || !Number(w[0], probe.freqMinHz) || !Number(w[1], probe.freqMaxHz) ||
                !Whole(w[2], probe.freqStepHz, 0xFFFF))
                return false;
            for (int i = 0; i < 3; ++i)
                if (!Number(w[3 + i], probe.position[i]))
                    return false;
            // The first `probe` line of a section drops the probes it started with; the following
            // ones append, up to 255.
            if (!probesListed)
                d.probes.clear();
            probesListed = true;
            if (d.probes.size() >= 255)
                return false;
            d.probes.push_back(probe);
            return true;
        }
        return false;
    }

    bool Adapter(const std::string& key, const std::string& v) {
        auto& a = Current();
        if (key == "channel") return ToChannel(v, a.channel);
        if (key == "model") return Whole(v, a.model, 0xFFFFFFFFull);
        if (key == "serial") return Whole(v, a.serialNumber, 0xFFFFFFFFull);
        if (key == "description") return (a.description = v, true);
        // Read in base 16: "12" is stored as 18.
        if (key == "firmware") return Whole(v, a.firmwareVersion, 0xFFFF, 16);
        return false;
    }

    bool RemoteBox(const std::string& key, const std::string& v) {
        if (key == "enabled") return ToBool(v, config.remoteBox);
        if (key == "serial") {
            // The host finds the box by a numeric serial; it also names the socket.
            const bool digits = !v.empty() && v.size() <= 10 &&
                                std::all_of(v.begin(), v.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
            return digits && (config.remoteBoxSerial = v, true);
        }
        return false;
    }

    bool Camera(const std::string& key, const std::string& v) {
        auto& c = config.camera;
        auto& p = c.probeArray;
        auto& line = c.line;
        if (key == "enabled") return ToBool(v, config.znr5170);
        if (key == "asrl") return Whole(v, config.znr5170Asrl, 9999) && config.znr5170Asrl >= 1;
        if (key == "firmware") return (c.firmwareText = v, true);
        if (key == "eeprom_version") return (c.eepromVersion = v, true);
        if (key == "serial") return (c.serialNumber = v, true);
        if (key == "calibration_date") return (c.calibrationDate = v, true);
        if (key == "baud" || key == "data_bits" || key == "parity" || key == "stop_bits" || key == "flow_control") {
            // Changes one field in a copy and tests the five together, so a refused value leaves
            // the line settings untouched. The other four fields count with the values they have
            // at this moment, which makes the order of these keys matter when a combination is not
            // allowed.
            sZNR5170Line changed = line;
            // The five fields must share one type: otherwise the conditional would yield a
            // temporary, to which this reference cannot bind.
            auto& field = key == "baud"        ? changed.baudRate
                          : key == "data_bits" ? changed.dataBits
                          : key == "parity"    ? changed.parity
                          : key == "stop_bits" ? changed.stopBits
                                               : changed.flowControl;
            uint16_t reg = 0;
            // Only framing the unit's serial-settings register can hold.
            if (!Whole(v, field, 115200) || !ZNR5170RegisterFromLine(changed, reg))
                return false;
            line = changed;
            return true;
        }
        if (key == "probe_array") return ToBool(v, c.probeArrayPresent);
        if (key == "probe_array_serial") return (p.serialNumber = v, true);
        if (key == "probe_array_calibration_date") return (p.calibrationDate = v, true);
        if (key == "probes") return Whole(v, p.probeCount, 255);
        if (key == "central_frequency") return Whole(v, p.centralFreq, 0xFFFFFFFFull);
        if (key == "lowest_frequency") return Whole(v, p.lowestFreq, 0xFFFFFFFFull);
        if (key == "highest_frequency") return Whole(v, p.highestFreq, 0xFFFFFFFFull);
        if (key == "modulation_period_ms") return Whole(v, p.modulationPeriodMs, 0xFFFF);
        if (key == "field_frequency") return Whole(v, c.fieldFreq, 0xFFFFFFFFull);
        if (key == "probe_spread") return Whole(v, c.probeSpread, 0x7FFFFFFF);
        // Takes 2 to 1500; the upper limit is checked in Whole, the lower one here.
        if (key == "cycles") return Whole(v, c.cycles, 1500) && c.cycles >= 2;
        if (key == "pre_cycles") return Whole(v, c.preCycles, 0xFFFF);
        if (key == "line_end_after_etb") return ToBool(v, c.lineEndAfterEtb);
        if (key == "late_answer_ms") return Whole(v, c.lateAnswerMs, 600000);
        return false;
    }

    // The two fault sections share one parser but fill separate lists. The last argument allows
    // the `errors` key, which [znr5170_faults] therefore rejects as unknown.
    bool Faults(const std::string& key, const std::string& v) { return Faults(key, v, faults, true); }
    bool CameraFaults(const std::string& key, const std::string& v) { return Faults(key, v, cameraFaults, false); }

    // The value is a count, optionally followed by one word that is stored as text beside it. "3x"
    // is refused because the number ends before the word does.
    bool Faults(const std::string& key, const std::string& v, std::vector<sFaultSetting>& into, bool errors) {
        const auto w = Words(v);
        if (w.empty() || w.size() > 2)
            return false;
        long long count = 0;
        try {
            std::size_t used = 0;
            count = std::stoll(w[0], &used);
            if (used != w[0].size())
                return false;
        } catch (const std::exception&) {
            return false;
        }
        // Not a fault switch but a plain number from 0 to 1000 without a second word; a repeated
        // line overwrites the earlier one.
        if (errors && key == "errors") {
            if (count < 0 || count > 1000 || w.size() != 1)
                return false;
            pushedErrors = int(count);
            return true;
        }
        static const std::pair<const char*, eFault> names[] = {
            {"no_answer", eFault::NoAnswer},         {"late_answer", eFault::LateAnswer},
            {"drop_mid_reply", eFault::DropMidReply}, {"garbled", eFault::Garbled},
            {"truncated", eFault::Truncated}};
        for (const auto& [name, fault] : names)
            if (key == name) {
                // Limits the count to -1 through 1000000, so -5 becomes -1 and 2000000 becomes
                // 1000000. Lines are appended, so the same fault can be listed more than once.
                into.push_back({fault, int(std::max(-1LL, std::min(count, 1000000LL))), w.size() == 2 ? w[1] : ""});
                return true;
            }
        return false;
    }

    // Gathered here rather than in `config`; ReadSimulatorConfig copies them over after the last
    // line.
    std::vector<sFaultSetting> faults;
    std::vector<sFaultSetting> cameraFaults;
    int pushedErrors = 0;
};

std::string Trimmed(const std::string& s) { return Scpi::Trim(s); }

} // namespace

bool ReadSimulatorConfig(const std::string& path, sSimulatorConfig& config, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // Starting from the caller's values means that settings the file does not mention keep them.
    // The parser and `peripherals` refer into this copy.
    sSimulatorConfig result = config;
    auto& peripherals = result.teslameter.peripherals;
    sParser parser(result);
    std::string section;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // A # starts a comment anywhere in the line, even inside a value: "alias = a#b" gives "a".
        const auto hash = line.find('#');
        const std::string text = Trimmed(hash == std::string::npos ? line : line.substr(0, hash));
        // Fills in the error and returns false, so that a caller can report and leave in one
        // return statement.
        auto bad = [&](const std::string& why) {
            error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        if (text.empty())
            continue;
        if (text.front() == '[') {
            // Also stops a lone "[", for which the length computed below would wrap round.
            if (text.back() != ']')
                return bad("a section header ends with ]");
            // The name is not trimmed inside the brackets, so "[ magnet ]" is unknown. It stays in
            // force until the next header.
            section = text.substr(1, text.size() - 2);
            if (section == "probe_array" || section == "adapter") {
                // Sections of peripherals replace the default router: it
                // then holds exactly the ones listed.
                if (!parser.routerListed)
                    peripherals.clear();
                parser.routerListed = true;
                // A new probe array begins as a copy of the first default peripheral, so keys left
                // out keep its values. An adapter starts from a blank record instead, with its own
                // type, model, description and channel 2.
                sPeripheral p = DefaultTeslameterSettings().peripherals[0];
                if (section == "adapter") {
                    p = sPeripheral();
                    p.type = kPeripheralTRV;
                    p.model = 8852;
                    p.description = "TRV8852 adapter";
                    p.channel = {2};
                }
                peripherals.push_back(p);
                parser.current = int(peripherals.size()) - 1;
                parser.probesListed = false;
            } else if (section == "remote_box") {
                // The header alone switches the box on; "enabled = no" below it switches it off
                // again.
                result.remoteBox = true;
            } else if (section != "rq6713" && section != "magnet" && section != "faults" && section != "znr5170" &&
                       section != "znr5170_faults") {
                return bad("unknown section [" + section + "]");
            }
            continue;
        }
        const auto equals = text.find('=');
        // The text is split at the first equals sign, so a value may contain more: "alias = a=b"
        // gives "a=b".
        if (equals == std::string::npos)
            return bad("expected key = value");
        const std::string key = Trimmed(text.substr(0, equals)), value = Trimmed(text.substr(equals + 1));
        bool ok = false;
        if (section == "rq6713") ok = parser.Teslameter(key, value);
        else if (section == "magnet") ok = parser.Magnet(key, value);
        else if (section == "probe_array") ok = parser.ProbeArray(key, value);
        else if (section == "adapter") ok = parser.Adapter(key, value);
        else if (section == "faults") ok = parser.Faults(key, value);
        else if (section == "znr5170") ok = parser.Camera(key, value);
        else if (section == "znr5170_faults") ok = parser.CameraFaults(key, value);
        else if (section == "remote_box") ok = parser.RemoteBox(key, value);
        else return bad("key outside a section");
        if (!ok)
            return bad("bad value or unknown key: " + key);
    }
    for (const auto& p : peripherals)
        if (p.hasProbeArray)
            try {
                // Built for its exceptions, the result being discarded: data that cannot be
                // encoded is reported here, before the caller's settings change. This covers
                // default peripherals as well as listed ones.
                BuildPeripheralROM(p.probeArray);
            } catch (const std::exception& e) {
                error = path + ": probe array: " + e.what();
                return false;
            }
    // Assigned even if the file lists no faults, so a successful read clears those the caller's
    // settings held, and the pushed errors go back to 0.
    result.faults = parser.faults;
    result.cameraFaults = parser.cameraFaults;
    result.pushedErrors = parser.pushedErrors;
    config = std::move(result);
    return true;
}

} // namespace KSV::Simulator
