/*
 * The VISA calls the instrument drivers use, with the standard's type names
 * and values, so that a vendor's VISA library can be linked in place of ours
 * (CMake cache variable ZNR_VISA_LIBRARY) without touching the drivers.
 *
 * Our library reaches serial lines through termios and emulated instruments
 * (USB INSTR, USB RAW, TCPIP INSTR) over a local socket; see visa/README.md
 * for the resource table that says where each resource is reached.
 */
#ifndef ZNR_VISA_VISA_H
#define ZNR_VISA_VISA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t ViUInt64;
typedef int64_t ViInt64;
typedef uint32_t ViUInt32;
typedef int32_t ViInt32;
typedef uint16_t ViUInt16;
typedef int16_t ViInt16;
typedef uint8_t ViUInt8;
typedef int8_t ViInt8;
typedef char ViChar;
typedef unsigned char ViByte;
typedef void* ViAddr;
/* Sixteen bits wide, so a ViBoolean attribute read through the void pointer of viGetAttribute
   needs a two-byte variable; a one-byte C++ bool would be overrun. */
typedef ViUInt16 ViBoolean;

typedef ViUInt32* ViPUInt32;
typedef ViUInt16* ViPUInt16;
typedef ViChar* ViPChar;
typedef ViByte* ViPByte;

typedef ViChar* ViString;
typedef const ViChar* ViConstString;
typedef ViString ViRsrc;
typedef ViConstString ViConstRsrc;
typedef ViPByte ViBuf;
typedef ViPByte ViPBuf;
typedef const ViByte* ViConstBuf;
typedef ViString ViKeyId;
typedef ViConstString ViConstKeyId;

/* Signed on purpose: error codes have the top bit set and turn negative, while success and warning
   codes stay at zero or above. VI_ERROR_TMO, 0xBFFF0015, becomes -1073807339, so a failure test is
   status < 0, not status != VI_SUCCESS. */
typedef ViInt32 ViStatus;
typedef ViUInt32 ViObject;
/* Sessions and find lists are both plain ViObject integers, which lets viClose take either, but
   the compiler cannot catch one being passed for the other. */
typedef ViObject ViSession;
typedef ViSession* ViPSession;
typedef ViObject ViFindList;
typedef ViFindList* ViPFindList;
typedef ViUInt32 ViAttr;
typedef ViUInt64 ViAttrState;
typedef ViUInt32 ViAccessMode;

#define VI_NULL 0
#define VI_TRUE 1
#define VI_FALSE 0

/* Size for the desc buffers of viFindRsrc and viFindNext, which take no length argument and so
   cannot be told of a smaller buffer. */
#define VI_FIND_BUFLEN 256

/* Completion and error codes. */
#define VI_SUCCESS ((ViStatus)0)
#define VI_SUCCESS_TERM_CHAR ((ViStatus)0x3FFF0005L)
/* The read stopped because cnt bytes had arrived, so more of the message may still be waiting; a
   caller reading long replies carries on after this code. */
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006L)
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085L)
#define VI_SUCCESS_NESTED_SHARED ((ViStatus)0x3FFF0099L)
#define VI_SUCCESS_NESTED_EXCLUSIVE ((ViStatus)0x3FFF009AL)

#define VI_ERROR_SYSTEM_ERROR ((ViStatus)0xBFFF0000L)
#define VI_ERROR_INV_OBJECT ((ViStatus)0xBFFF000EL)
/* Same value as VI_ERROR_INV_OBJECT, so a switch cannot have a case for both. */
#define VI_ERROR_INV_SESSION VI_ERROR_INV_OBJECT
#define VI_ERROR_RSRC_LOCKED ((ViStatus)0xBFFF000FL)
#define VI_ERROR_INV_EXPR ((ViStatus)0xBFFF0010L)
#define VI_ERROR_RSRC_NFOUND ((ViStatus)0xBFFF0011L)
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)0xBFFF0012L)
#define VI_ERROR_INV_ACC_MODE ((ViStatus)0xBFFF0013L)
#define VI_ERROR_TMO ((ViStatus)0xBFFF0015L)
#define VI_ERROR_NSUP_ATTR ((ViStatus)0xBFFF001DL)
#define VI_ERROR_NSUP_ATTR_STATE ((ViStatus)0xBFFF001EL)
#define VI_ERROR_ATTR_READONLY ((ViStatus)0xBFFF001FL)
#define VI_ERROR_INV_LOCK_TYPE ((ViStatus)0xBFFF0020L)
#define VI_ERROR_ALLOC ((ViStatus)0xBFFF003CL)
#define VI_ERROR_IO ((ViStatus)0xBFFF003EL)
#define VI_ERROR_NSUP_OPER ((ViStatus)0xBFFF0067L)
#define VI_ERROR_USER_BUF ((ViStatus)0xBFFF0071L)
#define VI_ERROR_INV_PARAMETER ((ViStatus)0xBFFF0078L)
#define VI_ERROR_SESN_NLOCKED ((ViStatus)0xBFFF009CL)
#define VI_ERROR_CONN_LOST ((ViStatus)0xBFFF00A6L)

/* Interface types. */
#define VI_INTF_GPIB 1
#define VI_INTF_VXI 2
#define VI_INTF_GPIB_VXI 3
#define VI_INTF_ASRL 4
#define VI_INTF_PXI 5
#define VI_INTF_TCPIP 6
#define VI_INTF_USB 7

/* Access modes and lock types. */
#define VI_NO_LOCK 0
#define VI_EXCLUSIVE_LOCK 1
#define VI_SHARED_LOCK 2
/* A separate bit rather than a third lock type, so it can be combined with a lock mode when
   opening. */
#define VI_LOAD_CONFIG 4

/* Time-out values in ms. */
#define VI_TMO_IMMEDIATE 0L
#define VI_TMO_INFINITE 0xFFFFFFFFUL

/* Attributes. */
#define VI_ATTR_TERMCHAR 0x3FFF0018UL
#define VI_ATTR_TMO_VALUE 0x3FFF001AUL
#define VI_ATTR_ASRL_BAUD 0x3FFF0021UL
#define VI_ATTR_ASRL_DATA_BITS 0x3FFF0022UL
#define VI_ATTR_ASRL_PARITY 0x3FFF0023UL
#define VI_ATTR_ASRL_STOP_BITS 0x3FFF0024UL
#define VI_ATTR_ASRL_FLOW_CNTRL 0x3FFF0025UL
/* The character in VI_ATTR_TERMCHAR ends a read only while this is true; setting the character
   alone is not enough. */
#define VI_ATTR_TERMCHAR_EN 0x3FFF0038UL
#define VI_ATTR_ASRL_AVAIL_NUM 0x3FFF00ACUL
#define VI_ATTR_ASRL_END_IN 0x3FFF00B3UL

/* Serial attribute values. */
#define VI_ASRL_PAR_NONE 0
#define VI_ASRL_PAR_ODD 1
#define VI_ASRL_PAR_EVEN 2
#define VI_ASRL_PAR_MARK 3
#define VI_ASRL_PAR_SPACE 4

/* Stop bits are counted in tenths: 15 stands for 1.5 bits, and a plain 1 or 2 matches none of
   these values. */
#define VI_ASRL_STOP_ONE 10
#define VI_ASRL_STOP_ONE5 15
#define VI_ASRL_STOP_TWO 20

#define VI_ASRL_FLOW_NONE 0
#define VI_ASRL_FLOW_XON_XOFF 1
#define VI_ASRL_FLOW_RTS_CTS 2
/* The flow control values are single bits, hence 4 and not 3 here; 3 would mean XON/XOFF together
   with RTS/CTS. */
#define VI_ASRL_FLOW_DTR_DSR 4

#define VI_ASRL_END_NONE 0
#define VI_ASRL_END_LAST_BIT 1
#define VI_ASRL_END_TERMCHAR 2
#define VI_ASRL_END_BREAK 3

/* Resource manager, find lists and sessions. */
ViStatus viOpenDefaultRM(ViPSession vi);
/* Puts the first match in desc and the total in retCnt; viFindNext delivers the others. With
   retCnt at 3, two viFindNext calls follow, and the find list is then released with viClose. */
ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt,
                    ViChar desc[]);
ViStatus viFindNext(ViFindList vi, ViChar desc[]);
ViStatus viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                       ViPUInt16 intfNum, ViChar rsrcClass[], ViChar expandedUnaliasedName[],
                       ViChar aliasIfExists[]);
/* The timeout here bounds the opening, such as the wait for a lock asked for in mode; later
   transfers are governed by VI_ATTR_TMO_VALUE. */
ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                ViPSession vi);
ViStatus viClose(ViObject vi);

/* Attributes and status texts. */
ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue);
ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue);
ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]);

/* Locks. */
ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout,
                ViConstKeyId requestedKey, ViChar accessKey[]);
/* Locks nest, so each successful viLock needs its own viUnlock before other sessions can get in. */
ViStatus viUnlock(ViSession vi);

/* I/O. */
ViStatus viClear(ViSession vi);
/* The data is raw bytes with no terminating zero; retCnt gives the valid length, and a caller
   wanting a string leaves room to add the zero. */
ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus viReadSTB(ViSession vi, ViPUInt16 status);
ViStatus viUsbControlOut(ViSession vi, ViInt16 bmRequestType, ViInt16 bRequest,
                         ViUInt16 wValue, ViUInt16 wIndex, ViUInt16 wLength, ViConstBuf buf);
/* retCnt is 16 bits here, unlike in viRead, because wLength already limits the transfer to 65535
   bytes. */
ViStatus viUsbControlIn(ViSession vi, ViInt16 bmRequestType, ViInt16 bRequest,
                        ViUInt16 wValue, ViUInt16 wIndex, ViUInt16 wLength, ViPBuf buf,
                        ViPUInt16 retCnt);

#ifdef __cplusplus
}
#endif

#endif
