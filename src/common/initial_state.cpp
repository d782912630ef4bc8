// The states of --initial: their text read and written back.
#include "common/initial_state.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace strat {
namespace initial_detail {

// std::to_chars without a precision writes the fewest digits that read back as value. It adds no
// terminating zero, so the string is built from the two ends of the text. 32 characters hold any
// float in this form.
std::string shortest(float value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace initial_detail

namespace {

using namespace initial_detail;

// Thrown by the readers and checks below and caught in read_initial, which returns text as its
// result. It does not derive from std::exception, so a handler for that type would not catch it.
struct Problem {
  std::string text;
};

// A finite float, the whole text (a "+" in front allowed), or a problem naming key=text.
float real_of(std::string_view key, std::string_view text) {
  std::string_view digits = text;
  // std::from_chars takes a leading minus but not a plus, so one plus is removed first. The
  // messages still show the text as given.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  float value = 0.0f;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const std::string shown = std::string(key) + "=" + std::string(text);
  // An end short of the text's end means trailing characters, as in "1.5x". A value outside the
  // float range is let through here because it is a number, and the next check gives it its own
  // reason.
  if (digits.empty() || end != digits.data() + digits.size() ||
      (error != std::errc{} && error != std::errc::result_out_of_range))
    throw Problem{shown + ": not a number"};
  // "1e99" is refused by its error code. "inf" and "nan" are read without an error, so only
  // isfinite stops them. Later range checks can therefore count on a finite value.
  if (error == std::errc::result_out_of_range || !std::isfinite(value))
    throw Problem{shown + ": not a finite single-precision number"};
  return value;
}

// A whole number, or a problem naming key=text.
long long whole_of(std::string_view key, std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // "1.5" stops at the point and fails the end test. Too many digits for a long long are refused
  // with this same message, unlike real_of, which tells the two cases apart.
  if (digits.empty() || end != digits.data() + digits.size() || error != std::errc{})
    throw Problem{std::string(key) + "=" + std::string(text) + ": not a whole number"};
  return value;
}

// The values of a list "v1:v2:...", each read by one.
template <class Read>
auto list_of(std::string_view key, std::string_view text, Read one) {
  // The element type is whatever the reader returns: long long with whole_of, float with real_of.
  std::vector<decltype(one(key, text))> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    // For "4:8" the first colon is at 1, giving "4", and start moves to 2. No colon follows, and
    // substr cuts the huge count at the text's end, giving "8". An empty piece, as in "4:" or an
    // empty text, reaches the reader, which refuses it.
    values.push_back(one(key, text.substr(start, colon - start)));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return values;
}

// Throws when ok is false: callers pass the condition that a good value meets. They build why
// before the call, so its text is made for accepted values too.
void out_of_range(bool ok, std::string_view key, std::string_view text, const std::string& why) {
  if (!ok) throw Problem{std::string(key) + "=" + std::string(text) + ": out of range: " + why};
}

// Each state's keys, in the order initial_text writes them.
std::vector<std::string_view> keys_of(InitialKind kind) {
  // read_initial accepts a key only if it is listed here, and read_key then stores it. A key
  // listed here without a branch there would be accepted and silently ignored. The views point to
  // string literals, so they outlive the call.
  switch (kind) {
    case InitialKind::walls:
      return {};
    case InitialKind::interface:
      return {"h", "delta", "rho_bottom", "rho_top", "k", "a"};
    case InitialKind::linear:
      return {"bottom", "top", "k", "m", "a", "noise", "seed"};
    case InitialKind::lock:
      return {"x0", "rho_left", "rho_right", "delta"};
    case InitialKind::shear:
      return {"U", "m", "rho"};
    case InitialKind::file:
      return {"record"};
  }
  return {};
}

std::string joined(const std::vector<std::string_view>& words) {
  std::string text;
  for (std::string_view w : words) {
    if (!text.empty()) text += ", ";
    text += w;
  }
  return text;
}

// The ranges each reason names.
std::string half_n() { return std::to_string(nx / 2); }
const std::string positive = "a density is positive";
// Made at each call because ny follows the run's grid, which is set before --initial is read. With
// ny = 64 it says 1 <= m < 63.
std::string y_mode() {
  return "1 <= m < " + std::to_string(ny - 1) +
         " (NY - 1: more than two points in each wavelength)";
}

// The value is stored before it is checked. A refusal leaves it in read_initial's local state,
// which is then dropped; the caller's state is not touched.
void density_key(std::string_view key, std::string_view text, float& to) {
  to = real_of(key, text);
  out_of_range(to > 0.0f, key, text, positive);
}

void y_mode_key(std::string_view key, std::string_view text, int& to) {
  const long long m = whole_of(key, text);
  // The range is checked in long long, before the cast. Cast first, 4294967297 would wrap to 1 on
  // a 32-bit int and pass.
  out_of_range(m >= 1 && m < ny - 1, key, text, y_mode());
  to = static_cast<int>(m);
}

// One key=value of a state.
void read_key(InitialState& s, std::string_view key, std::string_view text) {
  const auto is = [&](const char* name) { return key == name; };
  // The state decides what a key means: k is a list for interface but one number for linear, and
  // delta has a different lower limit for interface than for lock. Unknown keys need no branch, as
  // read_initial has already refused them.
  switch (s.kind) {
    case InitialKind::interface:
      if (is("h")) {
        s.h = real_of(key, text);
        // This judges the undisplaced height alone. The amplitudes may come later in the text, so
        // cross_checks judges the displaced one.
        out_of_range(s.h > y_bottom() && s.h < y_top(), key, text,
                     "the interface lies between the walls (" + shortest(y_bottom()) + " < h < " +
                         shortest(y_top()) + ")");
      } else if (is("delta")) {
        s.delta = real_of(key, text);
        out_of_range(s.delta >= dy, key, text,
                     "delta >= dy = " + shortest(dy) + " (the grid resolves no thinner interface)");
      } else if (is("rho_bottom")) {
        density_key(key, text, s.rho_bottom);
      } else if (is("rho_top")) {
        density_key(key, text, s.rho_top);
      } else if (is("k")) {
        const std::vector<long long> ks = list_of(key, text, whole_of);
        // With nx = 64 at most 31 modes pass. The count is tested before the stored modes are
        // touched.
        out_of_range(ks.size() < static_cast<std::size_t>(nx / 2), key, text,
                     "at most NX/2 - 1 = " + std::to_string(nx / 2 - 1) +
                         " modes, as many as the grid holds");
        // The default holds mode 4; without clearing it, k=8 would give modes 4 and 8.
        s.modes.clear();
        for (long long k : ks) {
          out_of_range(k >= 1 && k < nx / 2, key, text,
                       "1 <= k < " + half_n() + " (NX/2: the grid holds no shorter wave)");
          s.modes.push_back(static_cast<int>(k));
        }
      } else if (is("a")) {
        // Replaces the default amplitude as a whole. Negative amplitudes are allowed, and the
        // count is matched with the modes only in cross_checks, as k and a may come in either
        // order.
        s.displacements = list_of(key, text, real_of);
      }
      break;
    case InitialKind::linear:
      if (is("bottom")) {
        density_key(key, text, s.bottom);
      } else if (is("top")) {
        density_key(key, text, s.top);
      } else if (is("k")) {
        const long long k = whole_of(key, text);
        // Zero is allowed here, unlike in interface: cos(0·x) = 1 makes the perturbation the same
        // at every x.
        out_of_range(k >= 0 && k < nx / 2, key, text,
                     "0 <= k < " + half_n() + " (NX/2: the grid holds no shorter wave)");
        s.k = static_cast<int>(k);
      } else if (is("m")) {
        y_mode_key(key, text, s.m);
      } else if (is("a")) {
        s.a = real_of(key, text);
      } else if (is("noise")) {
        s.noise = real_of(key, text);
        out_of_range(s.noise >= 0.0f, key, text, "noise >= 0");
      } else if (is("seed")) {
        const long long seed = whole_of(key, text);
        // Read as a long long, the whole 32-bit range fits and a negative seed is refused instead
        // of wrapping in the cast.
        out_of_range(seed >= 0 && seed <= 4294967295LL, key, text,
                     "0 <= seed <= 4294967295 (32 bits)");
        s.seed = static_cast<std::uint32_t>(seed);
      }
      break;
    case InitialKind::lock:
      if (is("x0")) {
        s.x0 = real_of(key, text);
        out_of_range(s.x0 > 0.0f && s.x0 < lx, key, text,
                     "0 < x0 < " + shortest(lx) + " (the domain's width)");
      } else if (is("rho_left")) {
        density_key(key, text, s.rho_left);
      } else if (is("rho_right")) {
        density_key(key, text, s.rho_right);
      } else if (is("delta")) {
        s.delta = real_of(key, text);
        // Zero is compared exactly, as it selects the sharp step. Anything else below dx, negative
        // values included, is refused.
        out_of_range(s.delta == 0.0f || s.delta >= dx, key, text,
                     "delta = 0 (a sharp step) or delta >= dx = " + shortest(dx) +
                         " (the grid resolves no thinner front)");
      }
      break;
    case InitialKind::shear:
      if (is("U")) {
        s.velocity = real_of(key, text);
      } else if (is("m")) {
        y_mode_key(key, text, s.m);
      } else if (is("rho")) {
        density_key(key, text, s.rho);
      }
      break;
    case InitialKind::file:
      if (is("record")) {
        s.record = whole_of(key, text);
        // The default of −1, the last record, cannot be typed; it is had by leaving the key out.
        out_of_range(s.record >= 0, key, text, "record >= 0 (counted from 0)");
      }
      break;
    case InitialKind::walls:
      break;
  }
}

// The checks of values that depend on each other, once every key is read.
void cross_checks(const InitialState& s, bool has_mode) {
  // Defaults count as well as given values: "interface,k=4:8" has two modes but only the one
  // default amplitude, and is refused.
  if (s.kind == InitialKind::interface) {
    if (s.modes.size() != s.displacements.size())
      throw Problem{"k has " + std::to_string(s.modes.size()) + " wavenumbers and a " +
                    std::to_string(s.displacements.size()) +
                    " amplitudes: give one amplitude for each mode (k=4:8,a=0.05:0.01)"};
    float reach = 0.0f;
    // The sum of |a| bounds the displacement wherever the modes peak together: amplitudes 0.05 and
    // −0.01 give 0.06. If the sum overflows to infinity, the test below fails and the state is
    // refused.
    for (float a : s.displacements) reach = reach + std::fabs(a);
    if (!(s.h - reach > y_bottom() && s.h + reach < y_top()))
      throw Problem{"h=" + shortest(s.h) + " displaced by up to " + shortest(reach) +
                    ": out of range: the displaced interface stays between the walls (" +
                    shortest(y_bottom()) + " < h - |a| and h + |a| < " + shortest(y_top()) + ")"};
  }
  if (s.kind == InitialKind::linear) {
    const float a = has_mode ? std::fabs(s.a) : 0.0f;
    // A linear profile is lowest at one of its ends, and each perturbation can take away at most
    // its amplitude. The defaults give 1 − 0.005 − 0 = 0.995, which passes.
    const float lowest = std::fmin(s.bottom, s.top) - a - s.noise;
    if (!(lowest > 0.0f))
      throw Problem{"the perturbation (|a| = " + shortest(a) + ", noise = " + shortest(s.noise) +
                    ") takes the density down to " + shortest(lowest) + ": " + positive};
  }
}

}  // namespace

std::string initial_names() {
  std::string text;
  // file is skipped here and added after the loop, so it closes the list with its =PATH wherever
  // it stands in the table.
  for (const Choice<InitialKind>& c : initial_kinds)
    if (c.value != InitialKind::file) text.append(text.empty() ? "" : ", ").append(c.name);
  return text + " or " + name_of(initial_kinds, InitialKind::file) + "=PATH";
}

std::string read_initial(std::string_view text, InitialState& state) {
  // Everything is read into this local state and copied out only after the last check, so a
  // refusal leaves the caller's state as it was.
  InitialState s;
  try {
    std::vector<std::string_view> items;
    for (std::size_t start = 0;;) {
      const std::size_t comma = text.find(',', start);
      // Even an empty text gives one item, so front() below has something to return. A comma also
      // ends a path: what follows it is read as a key.
      items.push_back(text.substr(start, comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    const std::string_view head = items.front();
    const std::string names = initial_names();
    const Choice<InitialKind>* named = find_choice(initial_kinds, head);
    if (head.starts_with("file=")) {
      s.kind = InitialKind::file;
      s.path = head.substr(5);
      if (s.path.empty()) throw Problem{"file= needs the path of a NetCDF file (file=PATH)"};
    } else if (named && named->value != InitialKind::file) {
      s.kind = named->value;
      // lock's smoothing width defaults to 0: a sharp step.
      if (s.kind == InitialKind::lock) s.delta = 0.0f;
    } else if (head.empty()) {
      throw Problem{"no state named (" + names + ")"};
    } else {
      throw Problem{"\"" + std::string(head) + "\": unknown state (" + names + ")"};
    }
    const std::vector<std::string_view> keys = keys_of(s.kind);
    std::vector<std::string_view> seen;
    bool has_mode = false, has_noise = false;
    for (std::size_t i = 1; i < items.size(); ++i) {
      const std::string_view item = items[i];
      const std::size_t equals = item.find('=');
      // Without "=" the whole item is the key. An unknown key is thus reported as such before a
      // missing value is. A trailing comma leaves an empty key, which is refused too.
      const std::string_view key = item.substr(0, equals);
      bool known = false;
      for (std::string_view k : keys) known = known || k == key;
      if (!known) {
        if (keys.empty())
          throw Problem{"\"" + std::string(item) + "\": " + name_of(initial_kinds, s.kind) +
                        " takes no keys (--amplitude and --seed shape it)"};
        throw Problem{"\"" + std::string(key) + "\": not a key of " +
                      name_of(initial_kinds, s.kind) + " (" + joined(keys) + ")"};
      }
      if (equals == std::string_view::npos)
        throw Problem{std::string(key) + ": needs a value (" + std::string(key) + "=VALUE)"};
      for (std::string_view k : seen)
        if (k == key) throw Problem{std::string(key) + ": given twice"};
      seen.push_back(key);
      // Only the first "=" divides the item. An empty value, as in "h=", is passed on and refused
      // by the number readers.
      read_key(s, key, item.substr(equals + 1));
      // These note what was typed, since a default cannot be told from the same value given.
      // "linear,noise=0.01" ends with a = 0, while "linear,noise=0.01,k=2" keeps the default a =
      // 0.005.
      has_mode = has_mode || key == "k" || key == "m" || key == "a";
      has_noise = has_noise || key == "noise";
    }
    // Noise alone perturbs with noise alone.
    if (s.kind == InitialKind::linear && has_noise && !has_mode) s.a = 0.0f;
    // Must follow the clearing of a, or noise alone would be judged with the default amplitude
    // added.
    cross_checks(s, s.kind != InitialKind::linear || s.a != 0.0f);
  } catch (const Problem& problem) {
    return problem.text;
  }
  state = s;
  return "";
}

// The state as the files record it: its name and every value, each the shortest text that
// reads back as the same float, e.g. "lock,x0=3.1415927,rho_left=1,rho_right=1.05,delta=0".
// read_initial reads it back to the same state.
std::string initial_text(const InitialState& s) {
  std::string text =
      s.kind == InitialKind::file ? "file=" + s.path : name_of(initial_kinds, s.kind);
  const auto put = [&](const char* key, const std::string& value) {
    text.append(",").append(key).append("=").append(value);
  };
  switch (s.kind) {
    case InitialKind::walls:
      break;
    case InitialKind::interface: {
      put("h", shortest(s.h));
      put("delta", shortest(s.delta));
      put("rho_bottom", shortest(s.rho_bottom));
      put("rho_top", shortest(s.rho_top));
      std::string ks, as;
      // One index walks both lists, so they must be equally long. cross_checks ensures this for a
      // state that was read, and the defaults hold one of each; a state filled in by hand must
      // keep to it.
      for (std::size_t i = 0; i < s.modes.size(); ++i) {
        if (i) {
          ks += ':';
          as += ':';
        }
        ks += std::to_string(s.modes[i]);
        as += shortest(s.displacements[i]);
      }
      put("k", ks);
      put("a", as);
      break;
    }
    case InitialKind::linear:
      put("bottom", shortest(s.bottom));
      put("top", shortest(s.top));
      put("k", std::to_string(s.k));
      put("m", std::to_string(s.m));
      // Written even when it is 0. The k and m above count as a given mode on reading back, so
      // leaving a out would bring back its default of 0.005.
      put("a", shortest(s.a));
      put("noise", shortest(s.noise));
      put("seed", std::to_string(s.seed));
      break;
    case InitialKind::lock:
      put("x0", shortest(s.x0));
      put("rho_left", shortest(s.rho_left));
      put("rho_right", shortest(s.rho_right));
      put("delta", shortest(s.delta));
      break;
    case InitialKind::shear:
      put("U", shortest(s.velocity));
      put("m", std::to_string(s.m));
      put("rho", shortest(s.rho));
      break;
    case InitialKind::file:
      // A negative record is left out because read_key refuses it; without the key, reading back
      // gives −1 again.
      if (s.record >= 0) put("record", std::to_string(s.record));
      break;
  }
  return text;
}

}  // namespace strat
