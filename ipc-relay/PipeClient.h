#pragma once

#include "ipc-relay/Transport.h"

#include <string>

namespace KSV {
namespace Ipc {

class PipeClient : public IClientTransport {
public:
    explicit PipeClient(std::string name);
    // Tries to connect until `timeoutMs` has passed while no server listens.
    IConnection* Connect(uint32_t timeoutMs) override;

private:
    std::string name;
};

} // namespace Ipc
} // namespace KSV
