// Anchors each subsystem library so that it exists before its first source.
