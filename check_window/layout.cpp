// SPDX-License-Identifier: GPL-3.0-or-later
#include "layout.h"

#include <algorithm>

namespace layout {

std::array<Control, 6> focusOrder()
{
    std::array<ControlLayout, controls.size()> sorted = controls;
    std::ranges::sort(sorted, {}, &ControlLayout::tabIndex);
    std::array<Control, 6> order{};
    size_t next = 0;
    for (const auto& c : sorted)
        if (c.kind != Kind::Label && next < order.size())
            order[next++] = c.id;
    return order;
}

std::u16string_view accessibleName(Control id)
{
    switch (id) {
    case Combo1: return of(Label1).text;
    case HScrlVol: return of(LblVol).text;
    case HScrlSpd: return of(LblSpd).text;
    case HScrlPch: return of(LblPch).text;
    // No label names the text box; a screen reader would say only "text".
    case Text1: return u"テキスト";
    default: return {};
    }
}

} // namespace layout
