#include "select_pick.h"

namespace oxa::hal {

Form PickFastest(const FormTimes& t) noexcept {
    if (t.generic > t.sse2) return t.sse2 > t.mmx ? Form::Mmx : Form::Sse2;
    return t.generic > t.mmx ? Form::Mmx : Form::Generic;
}

} // namespace oxa::hal
