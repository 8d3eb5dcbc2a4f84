// libChipKernel is assembled from the kernel libraries; this file only gives the target a source.
