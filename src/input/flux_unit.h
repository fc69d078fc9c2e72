// The flux unit a FITS spectrum states in its header (BUNIT).
#pragma once

#include <string>

namespace vesk {

struct StatedUnit {
  bool stated = false;      // the file has a BUNIT key
  std::string text;         // its value, without the quotes
  bool has_factor = false;  // the value starts with a positive finite number
  double factor = 1.0;      // that number
  bool understood = false;  // the value is a flux per unit wavelength (flux_unit_of)
  double unit = 1.0;        // then the unit in erg/s/cm^2/A
  bool per_frequency = false;  // the value is a flux per unit frequency (flux_per_frequency)
};

// BUNIT of the primary header of a FITS file, else of its first extension
// (where survey tables keep it when the primary header is empty).
StatedUnit fits_flux_unit(const std::string& file);

// The numeric factor at the start of a unit text: "1E-17 erg/cm^2/s/Ang",
// "1.0e-17", "10**(-17) erg/s/cm**2/Angstrom", "10^-17 W/m2/nm". False when
// the text does not start with a number, or the number is not positive and
// finite.
bool unit_factor(const std::string& text, double& factor);

// The flux unit a BUNIT text states, in erg/s/cm^2/A: its factor (1 when it
// has none) times the scale of its physical unit, which must be an energy per
// time, area and wavelength ("erg/cm^2/s/Ang", "erg s-1 cm-2 A-1",
// "W/m2/nm" = 100 erg/s/cm^2/A, ...; the older survey files' own spelling
// "erg/cm/s^2/Ang" is taken as erg/s/cm^2/A). False for any other unit (per Hz,
// Jansky, per solid angle, counts) and for a factor without a unit: nothing
// is assumed.
bool flux_unit_of(const std::string& text, double& unit);

// Whether a BUNIT text states a flux per unit frequency: an energy per time,
// area and frequency ("erg/s/cm2/Hz", "W m-2 Hz-1", "1e-17 erg/cm^2/s/Hz") or
// in Jansky ("Jy", "mJy", "uJy", "nJy"), with or without a factor, and with
// or without a solid angle ("MJy/sr", "Jy/arcsec2") or a detector element
// ("Jy/pixel", "mJy/spaxel").
bool flux_per_frequency(const std::string& text);

}  // namespace vesk
