#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The instrument side of a SCPI dialogue: splitting a program message into
// commands with the tree path resolved, header matching in long and short
// form, and the channel-list and block texts the instruments answer with.
namespace KSV::Simulator::Scpi {

using tChannel = std::vector<uint8_t>;
using tChannelList = std::vector<tChannel>;

struct sCommand {
    std::vector<std::string> nodes;  // upper case, without ":" and "?"
    bool common = false;             // "*IDN?" and the like: one node
    bool query = false;
    std::string parameters;          // trimmed text after the header
};

// Splits at ";" outside quotes; a command without a leading ":" continues at
// the tree level of the one before it. False on an empty header.
bool SplitMessage(const std::string& message, std::vector<sCommand>& commands);

// A header pattern in SCPI notation, such as ":SYSTem:ERRor?" or
// ":AVERage#:COUNt": upper-case letters are the short form, the whole node
// the long form, "#" a numeric suffix (default 1), "?" a query.
class CPattern {
public:
    explicit CPattern(const std::string& pattern);
    bool Match(const sCommand& command, std::vector<unsigned>& suffixes) const;

private:
    struct sNode {
        std::string shortForm, longForm;
        bool suffix = false;
    };
    std::vector<sNode> m_nodes;
    bool m_common = false;
    bool m_query = false;
};

std::string FormatChannel(const tChannel& channel);         // 1!2
std::string FormatChannelList(const tChannelList& list);    // (@1!2,3)
// Accepts "(@...)" with channels of "!"-separated ports 1 to 255.
bool ParseChannelList(const std::string& text, tChannelList& list);

// An IEEE 488.2 definite-length block.
std::string Block(const std::string& data);

std::string ToUpper(std::string text);
std::string Trim(const std::string& text);

} // namespace KSV::Simulator::Scpi
