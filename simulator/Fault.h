#pragma once

// The fault switches every simulated instrument offers, each applied to a
// number of replies.

namespace KSV::Simulator {

enum class eFault {
    NoAnswer,      // the reply is never sent
    LateAnswer,    // the reply comes after the instrument's late-answer delay
    DropMidReply,  // half the reply is sent, then nothing more
    Garbled,       // the reply's bytes are mangled, its line ends kept
    Truncated,     // the reply lacks its end
};

} // namespace KSV::Simulator
