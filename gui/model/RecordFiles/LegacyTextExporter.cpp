/*
 * Renders a dataset as text in one of three legacy layouts. A file title comes first, then one
 * block per measurement, whose summary figures are computed in blockValues and only formatted by
 * the layout's own writer. Missing or non-finite measured values are turned into 0 before
 * formatting, so the columns stay numeric. The caller supplies the results file and the line
 * ending; if the input is unsuitable or the stream fails, the file is discarded and false comes
 * back.
 */
#include "gui/model/RecordFiles/LegacyTextExporter.h"

#include "gui/app/Utils.h"
#include "gui/model/Instrument/InstrumentProperties.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/RecordFiles/RecordText.h"
#include "gui/model/RecordFiles/ResultsFile.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"

#include <QFileInfo>
#include <QLocale>
#include <QTextCodec>
#include <QTextStream>

#include <cmath>

using RecordFiles::fixed;

namespace
{
// Every number of the file is a number: what is missing or undefined is 0.
double orZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// Rounded to the nearest integer, halves upward; 0 for what is not a number,
// and clamped where the integer would not hold it.
qint64 nearest(double value)
{
    // Just under the qint64 maximum of about 9.22e18, so the clamped double still converts: 1e19
    // becomes 9000000000000000000.
    constexpr double kLimit = 9.0e18;
    if (!std::isfinite(value))
        return 0;
    return qRound64(std::max(-kLimit, std::min(kLimit, value)));
}

QString plain(double value)
{
    return RecordFiles::shortest(orZero(value));
}

// The values of one block, with every missing number already 0.
struct sBlock
{
    double mean = 0;
    double max = 0;
    // Both probe numbers stay 0 unless the maximum and minimum lookups set them.
    int maxProbe = 0;
    double min = 0;
    int minProbe = 0;
    double spread = 0;
    double meanTesla = 0;
    QString title;
    QString parameters[5];
};

// rTitlePattern has to fit withCount: with true it needs five markers (date, time, index, count,
// comment), with false four, the comment then being %4.
sBlock blockValues(CDataset& rDataset, CMeasurement& rMeasurement, CInstrumentProperties& rInstrument,
                   const QString& rTitlePattern, bool withCount)
{
    sBlock block;
    block.mean = orZero(rMeasurement.meanFrequency());
    block.max = orZero(rMeasurement.maxFrequency(block.maxProbe));
    block.min = orZero(rMeasurement.minFrequency(block.minProbe));
    // In ppm of the mean: max 100.001, min 99.999 and mean 100 give 0.002 * 1000000 / 100 = 20. A
    // mean of 0 divides to NaN or infinity, which orZero turns into 0.
    block.spread = orZero((block.max - block.min) * 1000000.0 / block.mean);
    block.meanTesla = orZero(block.mean / rInstrument.getGyroRatio());

    // The separating space is there even when the comment is empty, so it counts in the title's
    // length and in the dashed rule below it.
    const QString suffix = QLatin1Char(' ') + rMeasurement.getComment();
    // The date follows the program's default locale, so the same dataset can give different text
    // under another locale; the time format is fixed.
    const QString date = QLocale().toString(rMeasurement.dateTime().date(), QLocale::ShortFormat);
    const QString time = rMeasurement.dateTime().toString(QStringLiteral("hh:mm:ss"));
    const QString index = QString::number(rMeasurement.getIndex());
    // Passing all texts in one arg call replaces the markers in a single pass, so a comment that
    // contains something like %1 is kept as typed.
    block.title = withCount ? rTitlePattern.arg(date, time, index,
                                                QString::number(rDataset.getMeasurements()->size()), suffix)
                            : rTitlePattern.arg(date, time, index, suffix);

    const CRangeParameters& range = *rDataset.getRangeParameters();
    block.parameters[0] = QString::number(rMeasurement.probeResults().size());
    block.parameters[1] = QString::number(range.getAveraging());
    // Scaled so that the fraction survives as a whole number: 100.5 becomes 1005000000. The
    // relative range is doubled before rounding, so 500 is written as 1000.
    block.parameters[2] = QString::number(nearest(range.getFcentral() * 10000000.0));
    block.parameters[3] = QString::number(nearest(2 * range.getRelativeRange()));
    block.parameters[4] = plain(rInstrument.getAcquisitionPeriod() * 1000);
    return block;
}

// The head and parameter lines that HolV8 and Hol5107 share.
void writeV8Head(const QString& rLineEnd, QTextStream& rStream, const sBlock& rBlock)
{
    rStream << rLineEnd;
    rStream << rBlock.title << rLineEnd;
    // The rule is one character longer than the title here, while HolV9 uses the exact length.
    CLegacyTextExporter::writeRepeated(rLineEnd, rStream, QStringLiteral("-"), rBlock.title.size() + 1);
    rStream << rLineEnd;
    rStream << "Measurement parameters : " << rBlock.parameters[0] << '/' << rBlock.parameters[1] << '/'
            << rBlock.parameters[2] << '/' << rBlock.parameters[3] << '/' << rBlock.parameters[4] << rLineEnd;
}

void writeV8ColumnTitles(const QString& rLineEnd, QTextStream& rStream)
{
    rStream << rLineEnd;
    // A positive width pads on the left, so the titles are right-aligned: "RMS [Hz]" has 8
    // characters and gets 7 leading spaces at width 15.
    rStream << QStringLiteral("%1%2%3")
                   .arg(QStringLiteral("NMR f. [MHz]"), 21)
                   .arg(QStringLiteral("RMS [Hz]"), 15)
                   .arg(QStringLiteral("Valid cycles"), 17)
            << rLineEnd;
    rStream << rLineEnd;
}

QString spacedModel(const QString& rModel)
{
    // Every character is followed by a space, the last one too: "AB1" becomes "A B 1 ". With the
    // space in the title pattern, two spaces then precede "Multiple".
    QString spaced;
    for (const QChar c : rModel)
        spaced += c + QLatin1Char(' ');
    return spaced;
}
} // namespace

void CLegacyTextExporter::writeRepeated(const QString& rLineEnd, QTextStream& rStream, const QString& rText, int count)
{
    // A count of 0 or less still writes the line ending.
    rStream << rText.repeated(std::max(0, count)) << rLineEnd;
}

bool CLegacyTextExporter::write(const QString& rLineEnd, CDataset& rDataset, CResultsFile& rFile, const QString& rSrc,
                                int layout)
{
    const QVector<CMeasurement*>& measurements = *rDataset.getMeasurements();
    QIODevice* pDevice = rFile.device();
    // Tested before any output. The range test relies on KHolV9 being the lowest and KHol5107 the
    // highest of the layout values; the switches below treat whatever is neither HolV9 nor HolV8
    // as Hol5107.
    if (!pDevice || measurements.isEmpty() || measurements.first()->probeResults().isEmpty() ||
        layout < CUtils::KHolV9 || layout > CUtils::KHol5107)
    {
        rFile.discard();
        return false;
    }
    CInstrumentProperties& instrument = *rDataset.getInstrumentProperties();
    const QString fileName = QFileInfo(rFile.path()).fileName();

    QTextStream stream(pDevice);
    // Set before the first write, so that the whole text is encoded in single bytes whatever the
    // system's own codec is.
    stream.setCodec(QTextCodec::codecForName("Windows-1252"));
    QString title;
    switch (layout)
    {
    case CUtils::KHolV9:
        title = QStringLiteral("%1 Multiple measurements file: %2 (XZNRTOOL v9.0) (%3)")
                    .arg(rSrc, fileName, instrument.getMUModel());
        break;
    // The capital M in "Measurements" is the one difference from the default title's wording, so
    // the two cases cannot be merged without changing the output.
    case CUtils::KHolV8:
        title = QStringLiteral("%1 Multiple Measurements file : %2").arg(spacedModel(instrument.getMUModel()), fileName);
        break;
    default:
        title = QStringLiteral("%1 Multiple measurements file : %2").arg(spacedModel(instrument.getMUModel()), fileName);
        break;
    }
    stream << title << rLineEnd;
    writeRepeated(rLineEnd, stream, QStringLiteral("="), title.size());
    if (layout == CUtils::KHolV9)
        stream << rDataset.getComment() << rLineEnd;

    // Other scenarios do write a block for an unmeasured entry, filled with zeros. Skipping does
    // not renumber: the total in a HolV9 block title is the size of the whole dataset, skipped
    // positions included.
    const bool isMapping = rDataset.getScenario() == QLatin1String("Mapping");
    for (CMeasurement* pMeasurement : measurements)
    {
        // A mapping position never measured has no block.
        if (isMapping && !pMeasurement->hasAnyFrequency())
            continue;
        switch (layout)
        {
        case CUtils::KHolV9:
            writeMeasurementHolV9(rLineEnd, stream, rDataset, *pMeasurement, instrument);
            break;
        case CUtils::KHolV8:
            writeMeasurementHolV8(rLineEnd, stream, rDataset, *pMeasurement, instrument);
            break;
        default:
            writeMeasurementHol5107(rLineEnd, stream, rDataset, *pMeasurement, instrument);
            break;
        }
    }
    // QTextStream buffers its output, so a failed write may show in the status only after the
    // flush. Testing earlier could report success for a file that is cut short.
    stream.flush();
    if (stream.status() != QTextStream::Ok)
    {
        rFile.discard();
        return false;
    }
    return true;
}

// The tab-separated layout. It alone gives the measurement total in the block title, and it puts
// the summary values on the lines below their labels.
void CLegacyTextExporter::writeMeasurementHolV9(const QString& rLineEnd, QTextStream& rStream, CDataset& rDataset,
                                                CMeasurement& rMeasurement, CInstrumentProperties& rInstrument)
{
    const sBlock block =
        blockValues(rDataset, rMeasurement, rInstrument, QStringLiteral("%1  %2 -> meas. %3/%4%5"), true);
    rStream << rLineEnd << rLineEnd;
    rStream << block.title << rLineEnd;
    writeRepeated(rLineEnd, rStream, QStringLiteral("-"), block.title.size());
    rStream << rLineEnd;
    // Each parameter is followed by a tab, the last one included, so the line of values ends in a
    // tab.
    rStream << "Measurement parameters (Pr/NCY/MCF/MDA/Period) : " << rLineEnd;
    for (const QString& rParameter : block.parameters)
        rStream << rParameter << '\t';
    rStream << rLineEnd;
    rStream << "Mean value:" << rLineEnd;
    rStream << fixed(block.mean, 7) << '\t' << "Mhz" << rLineEnd;
    rStream << fixed(block.meanTesla, 8) << '\t' << "T" << rLineEnd;
    rStream << "Max value:\tat probe #:" << rLineEnd;
    rStream << fixed(block.max, 7) << '\t' << block.maxProbe << rLineEnd;
    rStream << "Min value:\tat probe #:" << rLineEnd;
    rStream << fixed(block.min, 7) << '\t' << block.minProbe << rLineEnd;
    rStream << "diff max-min:\tppm of mean value" << rLineEnd;
    rStream << fixed(block.spread, 1) << rLineEnd;
    rStream << rLineEnd << rLineEnd;
    rStream << QStringLiteral("\t%1\t%2\t%3")
                   .arg(QStringLiteral("NMR f. [MHz]"), 18)
                   .arg(QStringLiteral("RMS [Hz]"), 15)
                   .arg(QStringLiteral("Valid cycles"), 15)
            << rLineEnd;
    rStream << rLineEnd;
    for (const CProbeResult* pResult : rMeasurement.probeResults())
    {
        const double frequency = orZero(pResult->getFrequency());
        // The deviation is relative to the frequency. With ppm and MHz the product comes out in
        // Hz, as the column title says: 0.05 * 100 = 5.0. A missing frequency makes the result 0
        // as well.
        const double rms = orZero(pResult->getStdDev()) * frequency;
        // The widths are minimums: a longer number widens the row and is not cut.
        rStream << QStringLiteral("%1\t%2\t%3\t%4 ")
                       .arg(pResult->getProbeNumber(), 3)
                       .arg(fixed(frequency, 7), 13)
                       .arg(fixed(rms, 1), 13)
                       .arg(pResult->getNbValidAcquisitions(), 13)
                << rLineEnd;
    }
}

// Gives the same summary figures and decimals as HolV9, but aligns with spaces instead of tabs and
// keeps each label and its values on one line.
void CLegacyTextExporter::writeMeasurementHolV8(const QString& rLineEnd, QTextStream& rStream, CDataset& rDataset,
                                                CMeasurement& rMeasurement, CInstrumentProperties& rInstrument)
{
    const sBlock block = blockValues(rDataset, rMeasurement, rInstrument, QStringLiteral("%1  %2 -> Meas. #%3%4"), false);
    writeV8Head(rLineEnd, rStream, block);
    rStream << "Mean value  : " << fixed(block.mean, 7) << " " << "Mhz  (" << fixed(block.meanTesla, 8) << " T)"
            << rLineEnd;
    rStream << "max/min val.: " << fixed(block.max, 7) << "/ " << fixed(block.min, 7) << "  (# " << block.maxProbe
            << "/#" << block.minProbe << ")" << rLineEnd;
    rStream << "diff max-min: " << fixed(block.spread, 1) << " ppm of mean value" << rLineEnd;
    writeV8ColumnTitles(rLineEnd, rStream);
    for (const CProbeResult* pResult : rMeasurement.probeResults())
    {
        const double frequency = orZero(pResult->getFrequency());
        const double rms = orZero(pResult->getStdDev()) * frequency;
        rStream << QStringLiteral("%1)%2%3%4 ")
                       .arg(pResult->getProbeNumber(), 3)
                       .arg(fixed(frequency, 7), 18)
                       .arg(fixed(rms, 1), 13)
                       .arg(pResult->getNbValidAcquisitions(), 15)
                << rLineEnd;
    }
}

// Follows the structure of HolV8 with coarser numbers: six decimals for MHz, seven for tesla, and
// whole numbers for the spread and the RMS column.
void CLegacyTextExporter::writeMeasurementHol5107(const QString& rLineEnd, QTextStream& rStream, CDataset& rDataset,
                                                  CMeasurement& rMeasurement, CInstrumentProperties& rInstrument)
{
    const sBlock block = blockValues(rDataset, rMeasurement, rInstrument, QStringLiteral("%1  %2 -> Meas. #%3%4"), false);
    writeV8Head(rLineEnd, rStream, block);
    rStream << QStringLiteral("Mean value  : %1 Mhz  (%2 T)").arg(fixed(block.mean, 6), 10).arg(fixed(block.meanTesla, 7))
            << rLineEnd;
    rStream << QStringLiteral("max/min val.: %1/ %2  (# %3/#%4)")
                   .arg(fixed(block.max, 6), 10)
                   .arg(fixed(block.min, 6), 10)
                   .arg(block.maxProbe)
                   .arg(block.minProbe)
            << rLineEnd;
    // Halves go up, so a spread of 12.5 prints as 13, padded to four characters.
    rStream << QStringLiteral("diff max-min: %1 ppm of mean value").arg(nearest(block.spread), 4) << rLineEnd;
    writeV8ColumnTitles(rLineEnd, rStream);
    for (const CProbeResult* pResult : rMeasurement.probeResults())
    {
        const double frequency = orZero(pResult->getFrequency());
        // Rounded only after the multiplication: 0.046 at 100 MHz gives 4.6 and prints as 5,
        // whereas rounding the deviation first would leave 0.
        const qint64 rms = nearest(orZero(pResult->getStdDev()) * frequency);
        rStream << QStringLiteral("%1)%2%3%4 ")
                       .arg(pResult->getProbeNumber(), 3)
                       .arg(fixed(frequency, 6), 16)
                       .arg(rms, 14)
                       .arg(pResult->getNbValidAcquisitions(), 15)
                << rLineEnd;
    }
}
