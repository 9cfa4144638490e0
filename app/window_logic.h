// window_logic.h: everything both windows share, for a program that uses all of it. Each concern
// has its own header: texts, fields and remembered options, preview texts, the preview worker and the pane it draws on, the
// job runner and its thread, and the outcomes of the window's actions.
#pragma once

#include "fields.h"
#include "job.h"
#include "outcomes.h"
#include "people.h"
#include "preview_canvas.h"
#include "preview_texts.h"
#include "preview_worker.h"
#include "texts.h"
