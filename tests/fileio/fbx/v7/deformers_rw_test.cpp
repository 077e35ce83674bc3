// Round trips and record checks of the FBX 7 deformers records.
