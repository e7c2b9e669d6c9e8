// The type-test built-ins (is_real ... is_infinity). They read the whole
// kind word, so a value carrying a container mark is not its plain kind;
// is_numeric and is_handle read only the kind. None raises.
#pragma once

void InitTypeCheckFunctions();
