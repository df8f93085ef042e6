#pragma once
#define FIRST_APPLICATION_UID 10000
