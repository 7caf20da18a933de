// Feeds arbitrary files to both record file readers: whatever the bytes, a
// load ends without a crash, a leak or a dataset out of proportion to them.
#include "gui/model/RecordFiles/ResultsDeserializer.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"

#include <QBuffer>
#include <QByteArray>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool kQuiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
        return true;
    }();
    (void)kQuiet;

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (const bool mapping : {false, true})
    {
        QBuffer device;
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        CDataset dataset(1);
        CXmlResultsDeserializer timeSeries;
        CXmlMappingResultsDeserializer mappingReader;
        CXmlResultsDeserializer& rReader = mapping ? static_cast<CXmlResultsDeserializer&>(mappingReader) : timeSeries;
        const bool accepted = rReader.deserialize(&device, dataset);
        if (!accepted && rReader.errorString().isEmpty())
            std::abort();
        // Every result stands for a channel of the list, which is bounded.
        for (const CMeasurement* pMeasurement : *dataset.getMeasurements())
        {
            if (pMeasurement->probeResults().size() > CXmlResultsDeserializer::kMaxChannels)
                std::abort();
        }
        dataset.clear();
    }
    return 0;
}
