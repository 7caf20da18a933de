#pragma once

#include "visa/visa.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace KSV {
namespace Instrument {

// One found resource: the outputs of viParseRsrcEx.
struct sParsedResource {
    std::string resourceName;  // as found
    std::uint32_t interfaceType = 0;
    std::uint16_t interfaceNumber = 0;
    std::string resourceClass; // "INSTR", "RAW"
    std::string expandedUnaliasedName;
    std::string alias;         // empty when none
};

// The resources of one scan, in the order VISA found them.
class CParsedResourceList {
public:
    std::vector<sParsedResource> resources;
};

// The device side's one default resource manager session and its scans.
class CVISAResourceManager {
public:
    CVISAResourceManager() = default;
    virtual ~CVISAResourceManager();
    CVISAResourceManager(const CVISAResourceManager&) = delete;
    CVISAResourceManager& operator=(const CVISAResourceManager&) = delete;

    bool Initialize();
    bool FindResources(std::string expression, CParsedResourceList& list);
    bool FindResourceNames(std::string expression, std::vector<std::string>& names);
    ViSession& Session();
    ViStatus LastStatus();
    // Not reentrant: the text passes through one static buffer.
    static std::string StatusDescription(ViSession session, ViStatus status);

private:
    friend class CVISAInstrument; // reads the session under the mutex to open
    template <typename Collect>
    bool l_Find(const std::string& expression, Collect collect);

    std::mutex mutex;
    ViSession session = 0;
    ViStatus lastStatus = VI_SUCCESS;
};

} // namespace Instrument
} // namespace KSV
