#pragma once
// Declarations of the automation protocol's records, for headers that only pass them along.

namespace lumo::script::protocol {

struct Step;
struct Request;
struct Reply;
struct IdEvidence;
struct MemorySample;
struct ElementIdEntry;
struct DeclarationsManifest;
struct ScriptStep;
struct ScriptDocument;

}  // namespace lumo::script::protocol
