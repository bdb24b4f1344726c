// Public layout of the cycle solvers' results records: per engine type its type tag, its
// station slots and its result keys with their shapes. Every reader of a results record
// takes slot numbers and key names from here.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string_view>

#include "core/record.h"

namespace orv::engine_layout {

enum class Engine { turbojet, turbojet_ab, turbofan, turboprop };

// Shape of one result value.
enum class Form {
  axis,            // Float vector: the Mach or altitude sweep.
  grid,            // Float array [altitude, Mach].
  station_grid,    // Float array [altitude, Mach, slot].
  flag_grid,       // Bool array [altitude, Mach].
  station_flags,   // Record: station number (integer key) → bool array [altitude, Mach].
  station_values,  // Record: station number (integer key) → float.
  named_values,    // Record: text key → float (the sized areas [m²]).
  number,          // Float.
  flag,            // Bool.
  texts,           // List of texts.
};

// One engine station and where the station grids hold it.
struct Station {
  int number;              // Station number as the engine's texts use it.
  std::size_t slot;        // Index on the last axis of the station grids.
  std::string_view label;  // Panel label, "<number>: <name>".
  std::string_view sheet;  // Workbook sheet name.
};

struct ResultKey {
  std::string_view name;
  Form form;
};

struct Layout {
  Engine engine;
  std::string_view type_tag;          // The results' analyzer type text.
  std::size_t num_slots;              // Length of the station axis.
  std::span<const Station> stations;  // In flow order.
  std::span<const ResultKey> keys;    // In record order.
};

// --- The four engines ---

inline constexpr std::array<Station, 6> kTurbojetStations = {{
    {0, 0, "0: Freestream", "St0_Ambient"},
    {2, 1, "2: Comp Inlet", "St2_CompInlet"},
    {3, 2, "3: Comb Inlet", "St3_CombInlet"},
    {4, 3, "4: Turb Inlet", "St4_TurbInlet"},
    {5, 4, "5: Nozz Inlet", "St5_NozzInlet"},
    {6, 5, "6: Nozz Exit (Ideal)", "St6_NozzExit"},
}};

inline constexpr std::array<Station, 7> kTurbojetAbStations = {{
    {0, 0, "0: Freestream", "St0_Ambient"},
    {2, 1, "2: Comp Inlet", "St2_CompInlet"},
    {3, 2, "3: MainComb Inlet", "St3_MainCombInlet"},
    {4, 3, "4: Turb Inlet", "St4_TurbInlet"},
    {5, 4, "5: AB Inlet", "St5_AB_Inlet"},
    {6, 5, "6: Nozz Inlet (AB Out)", "St6_NozzleInlet"},
    {7, 6, "7: Nozz Exit (Ideal Exp)", "St7_NozzleExit"},
}};

// Slot 2 of the turbofan station grids is never written.
inline constexpr std::array<Station, 8> kTurbofanStations = {{
    {0, 0, "0: Amb", "St0_Ambient"},
    {1, 1, "1: Fan Inlet", "St1_FanInlet"},
    {3, 4, "3: Comp Inlet", "St3_CompInlet"},
    {4, 5, "4: Comp Exit", "St4_CompExit"},
    {5, 6, "5: Turb Inlet", "St5_TurbInlet"},
    {6, 7, "6: Turb Exit", "St6_TurbExit"},
    {8, 3, "8: Bypass Exit", "St8_BypassExit"},
    {9, 8, "9: Core Exit", "St9_CoreExit"},
}};

inline constexpr std::array<Station, 6> kTurbopropStations = {{
    {0, 0, "0: Ambient", "St0_Ambient"},
    {1, 1, "1: Comp Inlet", "St1_CompInlet"},
    {2, 2, "2: Comp Exit", "St2_CompExit"},
    {3, 3, "3: Turb Inlet", "St3_TurbInlet"},
    {4, 4, "4: Turb Exit", "St4_TurbExit"},
    {5, 5, "5: Core Noz Exit", "St5_CoreNozExit"},
}};

inline constexpr std::array<ResultKey, 21> kTurbojetKeys = {{
    {"Mach_vec", Form::axis},
    {"Alt_vec", Form::axis},
    {"F_total", Form::grid},
    {"TSFC", Form::grid},
    {"mf", Form::grid},
    {"ma_total", Form::grid},
    {"M", Form::station_grid},
    {"Ts", Form::station_grid},
    {"Ps", Form::station_grid},
    {"Tt", Form::station_grid},
    {"Pt", Form::station_grid},
    {"Cp", Form::station_grid},
    {"Gamma", Form::station_grid},
    {"AR_calc", Form::grid},
    {"A_exit_calc", Form::grid},
    {"A_throat_calc", Form::grid},
    {"Station2_Choked", Form::flag_grid},
    {"Nozzle_Choked_At_Throat", Form::flag_grid},
    {"Pt_loss_inlet_actual", Form::grid},
    {"Actual_Areas", Form::named_values},
    {"Fixed_A_throat_engine", Form::number},
}};

inline constexpr std::array<ResultKey, 26> kTurbojetAbKeys = {{
    {"Mach_vec", Form::axis},
    {"Alt_vec", Form::axis},
    {"F_total", Form::grid},
    {"TSFC", Form::grid},
    {"mf", Form::grid},
    {"ma_total", Form::grid},
    {"M", Form::station_grid},
    {"Ts", Form::station_grid},
    {"Ps", Form::station_grid},
    {"Tt", Form::station_grid},
    {"Pt", Form::station_grid},
    {"Cp", Form::station_grid},
    {"Gamma", Form::station_grid},
    {"AR_calc", Form::grid},
    {"A_exit_calc", Form::grid},
    {"A_throat_calc", Form::grid},
    {"Station_Choked_Flags", Form::station_flags},
    {"Nozzle_Choked_At_Throat", Form::flag_grid},
    {"Pt_loss_inlet_actual", Form::grid},
    {"Initial_User_AxA0_Ratios", Form::station_values},
    {"Design_AxA0_Ratios_Used", Form::station_values},
    {"Final_A0_Engine_Scaled", Form::number},
    {"Final_Fixed_A_Throat_Engine_Scaled", Form::number},
    {"Overall_Design_AxA0_Modified_Flag", Form::flag},
    {"Thrust_Matched_To_Target_Flag", Form::flag},
    {"log_messages", Form::texts},
}};

inline constexpr std::array<ResultKey, 25> kTurbofanKeys = {{
    {"Mach_vec", Form::axis},
    {"Alt_vec", Form::axis},
    {"F_total", Form::grid},
    {"TSFC", Form::grid},
    {"F_bypass", Form::grid},
    {"F_core", Form::grid},
    {"ma_core", Form::grid},
    {"ma_bypass", Form::grid},
    {"mf", Form::grid},
    {"M", Form::station_grid},
    {"Ts", Form::station_grid},
    {"Ps", Form::station_grid},
    {"Tt", Form::station_grid},
    {"Pt", Form::station_grid},
    {"Cp", Form::station_grid},
    {"Gamma", Form::station_grid},
    {"AR_bypass_calc", Form::grid},
    {"AR_core_calc", Form::grid},
    {"A_bypass_exit_calc", Form::grid},
    {"A_core_exit_calc", Form::grid},
    {"A_bypass_throat_calc", Form::grid},
    {"A_core_throat_calc", Form::grid},
    {"bypass_choked", Form::flag_grid},
    {"core_choked", Form::flag_grid},
    {"Areas", Form::named_values},
}};

inline constexpr std::array<ResultKey, 23> kTurbopropKeys = {{
    {"Mach_vec", Form::axis},
    {"Alt_vec", Form::axis},
    {"F_total", Form::grid},
    {"TSFC", Form::grid},
    {"mf", Form::grid},
    {"ma_core", Form::grid},
    {"F_prop", Form::grid},
    {"F_core", Form::grid},
    {"P_shaft", Form::grid},
    {"PSFC", Form::grid},
    {"M", Form::station_grid},
    {"Ts", Form::station_grid},
    {"Ps", Form::station_grid},
    {"Tt", Form::station_grid},
    {"Pt", Form::station_grid},
    {"Cp", Form::station_grid},
    {"Gamma", Form::station_grid},
    {"AR_core_calc", Form::grid},
    {"A_core_exit_calc", Form::grid},
    {"A_core_throat_calc", Form::grid},
    {"core_choked", Form::flag_grid},
    {"Areas", Form::named_values},
    {"Fixed_A_core_throat_design", Form::number},
}};

inline constexpr Layout kTurbojet{Engine::turbojet, "Turbojet", 6, kTurbojetStations,
                                  kTurbojetKeys};
inline constexpr Layout kTurbojetAb{Engine::turbojet_ab, "Turbojet with Afterburner", 7,
                                    kTurbojetAbStations, kTurbojetAbKeys};
inline constexpr Layout kTurbofan{Engine::turbofan, "Turbofan", 9, kTurbofanStations,
                                  kTurbofanKeys};
inline constexpr Layout kTurboprop{Engine::turboprop, "Turboprop", 6, kTurbopropStations,
                                   kTurbopropKeys};

// --- Look-ups ---

const Layout& layout(Engine engine);

// Slot of station `number`; a station the engine does not have is a programming error
// (std::out_of_range, and no constant when evaluated at compile time).
constexpr std::size_t slot(const Layout& l, int number) {
  for (const Station& s : l.stations) {
    if (s.number == number) return s.slot;
  }
  throw std::out_of_range("no such station");
}

// The station whose values the grids hold at `slot`; nullptr for a slot no station uses.
const Station* station_at_slot(const Layout& l, std::size_t slot);

// The key named `name`; nullptr when the engine's results have no such key.
const ResultKey* find_key(const Layout& l, std::string_view name);

// Station number → slot as a record with integer keys, in flow order.
Record station_index_map(const Layout& l);

// Puts a solver's results into a record in the layout's key order; a key out of order or
// of another form is a programming error (std::logic_error).
class RecordBuilder {
 public:
  explicit RecordBuilder(const Layout& l) : layout_(&l) {}
  void set(std::string_view name, Value value);
  // The record so far (a caller may add the layout's last keys itself).
  Record take();

 private:
  const Layout* layout_;
  std::size_t next_ = 0;
  Record record_;
};

// True when `value` has the kind and number of axes of `form`.
bool has_form(const Value& value, Form form);

}  // namespace orv::engine_layout
