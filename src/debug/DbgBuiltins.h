// The dbg_* built-ins with which games build their debug views, sections
// and controls, ref_create, the overlay's input queries and
// dbg_add_font_glyphs, which queues fonts for the overlay. Main thread only.
#pragma once

// The registrar (graphics category) and its installation.
void DbgBuiltins_Register();
void DbgBuiltins_Install();
