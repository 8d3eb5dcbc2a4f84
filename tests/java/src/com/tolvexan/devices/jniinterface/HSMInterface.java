package com.tolvexan.devices.jniinterface;

/** The Java side of the secure-module bridge (libjni_brimsart_hsm). */
public class HSMInterface {
    private HSMInterface() {}

    public static native int open();
    public static native int close();
    public static native int isTampered();
    public static native int generateKeyPair(String keyLabel, int unused, int bits);
    public static native int injectPublicKeyCertificate(String keyLabel, String certLabel, byte[] cert, int length,
            int format);
    public static native int injectRootCertificate(int group, String certLabel, byte[] cert, int length, int format);
    public static native int doRSAEncrypt(String keyLabel, byte[] in, byte[] out, int outCapacity);
    public static native int doRSADecrypt(String keyLabel, byte[] in, byte[] out, int outCapacity);
    public static native int getCertificate(int group, String certLabel, byte[] out, int capacity, int format);
    public static native int deleteKeyPair(String keyLabel);
    public static native int getRandom(byte[] out, int length);
    public static native int deleteCertificate(int group, String certLabel);
    public static native int resetSaveModule(String text);
    public static native int queryPrivateKeyLabels(byte[] out, int capacity);
    public static native int queryPrivateKeyCount();
    public static native int queryCertLabels(int group, byte[] out, int capacity);
    public static native int queryCertCount(int group);
    public static native int generateCSR(String keyLabel, String subject, byte[] out, int capacity);
    public static native int generatePINPadCSR(byte[] out, int capacity);
    public static native int enableSensor(int sensorMask);
    public static native int saveUnionPayPrivateKey(byte[] key, int length);
    public static native int deleteUnionPayPrivateKey();
    public static native int updateKey(int keyType, int keyIndex, byte[] key) throws NoSuchMethodException;
    public static native int keyEncrypt(int keyType, int keyIndex, int mode, byte[] data, byte[] iv)
            throws NoSuchMethodException;
    public static native int keyDecrypt(int keyType, int keyIndex, int mode, byte[] data, byte[] iv)
            throws NoSuchMethodException;
    public static native boolean isKeyExist(int keyType, int keyIndex) throws NoSuchMethodException;
    public static native boolean isOpened();
    public static native int getFlashID(byte[] out) throws NoSuchMethodException;
    public static native int updateSM4Key(int keyIndex, byte[] key, byte[] checkValue) throws NoSuchMethodException;
    public static native int existMethod(String name);
    public static native int saveCrl(String crlLabel, byte[] crl) throws NoSuchMethodException;
    public static native int getCrl(String crlLabel, byte[] out) throws NoSuchMethodException;
    public static native int queryCrlLabels(byte[] out) throws NoSuchMethodException;
}
