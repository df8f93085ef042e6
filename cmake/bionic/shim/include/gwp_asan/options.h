/* GWP-ASan is not built: its options are never read. */
#pragma once
