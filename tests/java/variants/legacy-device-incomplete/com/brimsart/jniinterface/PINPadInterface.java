package com.brimsart.jniinterface;

/** An application's primary PIN-pad class that lacks getMacForSnk, so that registering the table fails. */
public class PINPadInterface {
    public static native int open();
    public static native int close();
    public static native int showText(int line, byte[] text, int length, int flag);
    public static native int selectKey(int keyType, int masterIndex, int userIndex, int algorithm);
    public static native int setPinLength(int maxLength, int minLength);
    public static native int encrypt(byte[] in, int inLength, byte[] out);
    public static native int calculatePINBlock(byte[] pan, int panLength, byte[] pinBlock, int timeoutMs, int flag);
    public static native int calculateMac(byte[] data, int length, int macFlag, byte[] mac);
    public static native int updateUserKey(int masterIndex, int userIndex, byte[] key, int keyLength);
    public static native int getSerialNo(byte[] buffer);
    public static native int updateUserKeyWithCheck(int masterIndex, int userIndex, byte[] key, int keyLength,
            int mode, byte[] checkValue, int checkLength);
    public static native int updateMasterKey(int index, byte[] key, int keyLength, byte[] checkValue, int checkLength);
    public static native int setPinblockCallback();
    public static native int updateCipherMasterKey(int index, byte[] key, int keyLength, byte[] checkValue,
            int checkLength);
    public static native int updateUserKeyWithCheckE(int masterIndex, int userIndex, byte[] key, int keyLength,
            int mode, byte[] checkValue, int checkLength, int extra);
    public static native int updateCipherMasterKeyE(int index, byte[] key, int keyLength, byte[] checkValue,
            int checkLength, int extra);
    public static native int setAllowBypassPinFlag(int allow);
    public static native int encryptWithMode(byte[] in, byte[] out, int mode, byte[] iv, int ivLength);
    public static native int getHwserialno(byte[] buffer);
}
