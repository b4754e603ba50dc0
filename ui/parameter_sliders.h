#pragma once
// The pages' sliders and value texts, from the table of parameters.

#include <QString>
#include <string_view>

#include "io/project_parameters.h"
#include "ui/controls.h"

// The slider of a key that has one.
inline const SliderMapping& sliderOf(std::string_view key) { return *parameter(key).slider; }

// The text shown beside the key's slider for value.
inline QString valueText(std::string_view key, double value) {
    return QString::fromStdString(parameterText(parameter(key), value));
}

// Gives the slider the key's positions.
inline void setSliderRange(Trackbar* slider, std::string_view key) {
    const SliderMapping& m = sliderOf(key);
    slider->setTrackRange(m.first, m.last, false);
}
