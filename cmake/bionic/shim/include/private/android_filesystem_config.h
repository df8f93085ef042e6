/* The few Android IDs that libc's own sources name (the real header is
 * generated from the platform's configuration). */
#pragma once
#define AID_ROOT 0
#define AID_SYSTEM 1000
#define AID_DNS 1051
#define AID_APP_START 10000
#define AID_APP_END 19999
#define AID_USER_OFFSET 100000
