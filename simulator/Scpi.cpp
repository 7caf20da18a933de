/*
 * Splits program messages into commands, matches them against header patterns and converts channel
 * lists and data blocks to and from text. SplitMessage upper-cases each header and completes it
 * with the tree path left by the command before; CPattern::Match then compares those nodes with
 * the short and long forms its constructor prepared. ParseChannelList reads the notation that
 * FormatChannelList writes. Apart from the nodes and flags in a CPattern, nothing is kept between
 * calls.
 */
#include "simulator/Scpi.h"

#include <cctype>

namespace KSV::Simulator::Scpi {

std::string ToUpper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

namespace {

// Quotes stay in the parts, so a;"b;c" gives a and "b;c". Empty text gives one empty part, and a
// quote left open hides every separator up to the end of the text.
std::vector<std::string> SplitOutsideQuotes(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == separator) {
            parts.emplace_back();
            continue;
        }
        parts.back() += c;
    }
    return parts;
}

// Returns at least one node, and keeps empty ones so that SplitMessage can reject a header such as
// "A::B".
std::vector<std::string> SplitNodes(const std::string& header) {
    std::vector<std::string> nodes;
    std::string node;
    for (char c : header) {
        if (c == ':') {
            nodes.push_back(node);
            node.clear();
        } else {
            node += c;
        }
    }
    nodes.push_back(node);
    return nodes;
}

} // namespace

// In ":SYST:ERR?;COUN?" the first command gets SYST, ERR and leaves SYST as the path, so the
// second becomes SYST, COUN. An empty unit, as after a trailing ";", fails too. On false, commands
// still holds the units before the bad one.
bool SplitMessage(const std::string& message, std::vector<sCommand>& commands) {
    commands.clear();
    std::vector<std::string> path;  // the tree level the next relative command starts at
    for (const std::string& unit : SplitOutsideQuotes(message, ';')) {
        const std::string text = Trim(unit);
        if (text.empty())
            return false;
        const auto space = text.find_first_of(" \t");
        std::string header = text.substr(0, space);
        sCommand command;
        command.parameters = space == std::string::npos ? std::string() : Trim(text.substr(space));
        if (!header.empty() && header.back() == '?') {
            command.query = true;
            header.pop_back();
        }
        header = ToUpper(header);
        if (header.empty())
            return false;
        if (header[0] == '*') {
            // A common command neither uses nor changes path, so a relative header after it
            // continues at the level set earlier.
            command.common = true;
            command.nodes = {header};
        } else {
            const bool absolute = header[0] == ':';
            std::vector<std::string> nodes = SplitNodes(absolute ? header.substr(1) : header);
            for (const auto& node : nodes)
                if (node.empty())
                    return false;
            command.nodes = absolute ? std::vector<std::string>() : path;
            command.nodes.insert(command.nodes.end(), nodes.begin(), nodes.end());
            // The last node is the command itself, the others its level. SplitNodes never returns
            // an empty list, so end() - 1 is valid.
            path.assign(command.nodes.begin(), command.nodes.end() - 1);
        }
        commands.push_back(std::move(command));
    }
    return true;
}

// "AVERage#" becomes AVER and AVERAGE with a suffix; digits in a node count towards the short form
// too. A common pattern is stored as written, so it must be in upper case to match.
CPattern::CPattern(const std::string& pattern) {
    std::string text = pattern;
    if (!text.empty() && text.back() == '?') {
        m_query = true;
        text.pop_back();
    }
    if (!text.empty() && text[0] == '*') {
        m_common = true;
        m_nodes.push_back({text, text, false});
        return;
    }
    if (!text.empty() && text[0] == ':')
        text.erase(0, 1);
    for (std::string node : SplitNodes(text)) {
        sNode n;
        if (!node.empty() && node.back() == '#') {
            n.suffix = true;
            node.pop_back();
        }
        for (char c : node)
            if (std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)))
                n.shortForm += c;
        n.longForm = ToUpper(node);
        m_nodes.push_back(n);
    }
}

// Against ":AVERage#:COUNt", AVER2:COUN gives suffixes {2} and AVER:COUN gives {1}, one entry for
// each "#" node in order. Spellings between the two forms, such as AVERA, fail. After false,
// suffixes may be partly filled.
bool CPattern::Match(const sCommand& command, std::vector<unsigned>& suffixes) const {
    suffixes.clear();
    if (command.common != m_common || command.query != m_query || command.nodes.size() != m_nodes.size())
        return false;
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        std::string given = command.nodes[i];
        unsigned suffix = 1;
        if (m_nodes[i].suffix) {
            std::size_t end = given.size();
            while (end > 0 && std::isdigit(static_cast<unsigned char>(given[end - 1])))
                --end;
            if (end < given.size()) {
                if (given.size() - end > 3)
                    return false;
                suffix = static_cast<unsigned>(std::stoul(given.substr(end)));
                given.erase(end);
            }
            suffixes.push_back(suffix);
        }
        if (given != m_nodes[i].shortForm && given != m_nodes[i].longForm)
            return false;
    }
    return true;
}

std::string FormatChannel(const tChannel& channel) {
    std::string text;
    for (std::size_t i = 0; i < channel.size(); ++i)
        text += (i ? "!" : "") + std::to_string(channel[i]);
    return text;
}

std::string FormatChannelList(const tChannelList& list) {
    std::string text = "(@";
    for (std::size_t i = 0; i < list.size(); ++i)
        text += (i ? "," : "") + FormatChannel(list[i]);
    return text + ")";
}

// "(@1!2,3)" gives the channels {1, 2} and {3}; "(@)" gives an empty list and true. Blanks are
// accepted around the text but not inside it. On false, list keeps the channels read before the
// bad one.
bool ParseChannelList(const std::string& text, tChannelList& list) {
    list.clear();
    const std::string t = Trim(text);
    if (t.size() < 3 || t.compare(0, 2, "(@") != 0 || t.back() != ')')
        return false;
    const std::string body = t.substr(2, t.size() - 3);
    if (body.empty())
        return true;
    for (const std::string& channelText : SplitOutsideQuotes(body, ',')) {
        tChannel channel;
        for (const std::string& port : SplitOutsideQuotes(channelText, '!')) {
            // One to three digits and nothing else, so stoul can neither throw nor overflow; the
            // range check below then makes the value fit uint8_t.
            if (port.empty() || port.size() > 3 || port.find_first_not_of("0123456789") != std::string::npos)
                return false;
            const unsigned value = static_cast<unsigned>(std::stoul(port));
            if (value == 0 || value > 255)
                return false;
            channel.push_back(static_cast<uint8_t>(value));
        }
        list.push_back(channel);
    }
    return true;
}

// The data follows "#", the number of length digits and the length itself: 12 bytes are preceded
// by "#212".
std::string Block(const std::string& data) {
    const std::string length = std::to_string(data.size());
    return "#" + std::to_string(length.size()) + length + data;
}

} // namespace KSV::Simulator::Scpi
