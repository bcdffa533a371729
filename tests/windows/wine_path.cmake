# SPDX-License-Identifier: GPL-3.0-or-later
# A path on this machine as a Windows program under Wine sees it, on drive
# Z:, escaped to stand inside a C string literal.
function(wine_path out path)
    string(REPLACE "/" "\\\\" path "Z:${path}")
    set(${out} "${path}" PARENT_SCOPE)
endfunction()
