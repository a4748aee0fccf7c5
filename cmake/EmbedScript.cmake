# Turns a script file into a header holding it as a raw string literal: kScript_<NAME>.
file(READ "${IN}" content)
file(WRITE "${OUT}" "// Generated from ${IN}. Do not edit.\n#pragma once\ninline constexpr const char* kScript_${NAME} = R\"VLMJS(${content})VLMJS\";\n")
