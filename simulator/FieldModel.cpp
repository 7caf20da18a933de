/*
 * Builds a reading in layers: position gives the mean field, elapsed time scales it by the drift,
 * noise scales that, and a gyromagnetic ratio makes it a frequency.
 */
#include "simulator/FieldModel.h"

namespace KSV::Simulator {

CFieldModel::CFieldModel(const sMagnet& magnet, uint32_t seed) : m_magnet(magnet), m_random(seed) {}

double CFieldModel::MeanFieldT(const std::array<double, 3>& position, double elapsedSeconds) const {
    double field = m_magnet.centralFieldT;
    for (int axis = 0; axis < 3; ++axis)
        field += m_magnet.gradientTPerM[axis] * position[axis];
    // With 2 ppm per hour, 1800 s gives 1e-6, so 1.5 T reads 1.5000015 T.
    const double drift = m_magnet.driftPpmPerHour * 1e-6 * elapsedSeconds / 3600.0;
    return field * (1.0 + drift);
}

double CFieldModel::FieldT(const std::array<double, 3>& position, double elapsedSeconds) {
    const double mean = MeanFieldT(position, elapsedSeconds);
    double noise = 0.0;
    {
        // Both generator and distribution change state on a draw.
        std::lock_guard<std::mutex> lock(m_mutex);
        noise = m_normal(m_random);
    }
    return mean * (1.0 + m_magnet.noisePpm * 1e-6 * noise);
}

double CFieldModel::FrequencyHz(const std::array<double, 3>& position, double gyroHzPerT, double elapsedSeconds) {
    return FieldT(position, elapsedSeconds) * gyroHzPerT;
}

} // namespace KSV::Simulator
