package com.brimsart.jniinterface;

/**
 * A primary class of the older kernel bridge that lacks all but its first native: the bridge's
 * registration on it fails (the JVM keeps the entries it bound before the first missing one), and the
 * bridge goes on to the fallback class. The callbacks are those of the complete class.
 */
public class EMVKernelInterface {
    public static void cardEventOccured(int event) {
        EMVKernelCallbacks.add(EMVKernelInterface.class, "cardEventOccured", event, null);
    }

    public static void emvProcessCallback(byte[] status) {
        EMVKernelCallbacks.add(EMVKernelInterface.class, "emvProcessCallback", -1, status.clone());
    }

    public static native byte loadEMVKernel();
}
