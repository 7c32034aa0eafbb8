#pragma once
// The types of google/protobuf/descriptor.proto as a serialized FileDescriptorSet, so that an
// environment can decode and encode descriptor sets (and so register schemas built in Lua).

#include <string>

namespace ash::proto {

/// Built once, on first use; safe to call from any thread.
const std::string& DescriptorProtoSet();

}  // namespace ash::proto
