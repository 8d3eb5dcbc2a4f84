// Intentionally empty: the probe library's content is chip_crypto, linked whole, so that the
// export test sees exactly what libChipKernel exports from the primitives.
