// SPDX-License-Identifier: GPL-3.0-or-later
#include "layout.h"

#include <algorithm>

namespace layout {

std::array<Control, 6> focusOrder()
{
    // The sort does not need to be stable, because every tabIndex in controls is distinct (0 to
    // 12).
    std::array<ControlLayout, controls.size()> sorted = controls;
    std::ranges::sort(sorted, {}, &ControlLayout::tabIndex);
    std::array<Control, 6> order{};
    size_t next = 0;
    // Only the six non-labels are kept, in this order: Combo1 (0), HScrlVol (4), HScrlSpd (6),
    // HScrlPch (7), Text1 (8) and CmdTest (12).
    for (const auto& c : sorted)
        if (c.kind != Kind::Label && next < order.size())
            order[next++] = c.id;
    return order;
}

std::optional<Control> captionLabel(Control id)
{
    switch (id) {
    case Combo1: return Label1;
    case HScrlVol: return LblVol;
    case HScrlSpd: return LblSpd;
    case HScrlPch: return LblPch;
    default: return std::nullopt;
    }
}

std::u16string_view accessibleName(Control id)
{
    // A control with a caption label takes that label's text; for example, HScrlVol is named
    // "Volume".
    if (const auto label = captionLabel(id))
        return of(*label).text;
    // No label names the text box; a screen reader would say only "text".
    return id == Text1 ? u"テキスト" : std::u16string_view{};
}

} // namespace layout
