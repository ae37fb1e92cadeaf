#pragma once
// The reactive runtime's public API in one include.

#include "lumo/reactive/any_signal.hpp"
#include "lumo/reactive/derived.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/generation.hpp"
#include "lumo/reactive/keys.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/posters.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"
