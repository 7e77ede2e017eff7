{ SPDX-License-Identifier: MIT }
{ Varnelo for Delphi and Free Pascal: the records of varnelo.h byte for byte,
  its six functions and the bulk library's, cdecl and bound by name.

  The libraries compute with floating-point exceptions masked, as C code
  expects; Delphi and Free Pascal unmask some by default, so a result such as
  the infinity of a zero reference density would raise in the host.  Mask them
  (Math.SetExceptionMask) before calling; this unit leaves the FPU alone. }
unit Varnelo;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

const
{$IFDEF MSWINDOWS}
  VarneloLibrary = 'Varnelo.dll';
  VarneloBulkLibrary = 'VarneloBulk.dll';
{$ELSE}
{$IFDEF DARWIN}{$DEFINE VARNELO_DYLIB}{$ENDIF}
{$IFDEF MACOS}{$DEFINE VARNELO_DYLIB}{$ENDIF}
{$IFDEF VARNELO_DYLIB}
  VarneloLibrary = 'libVarnelo.dylib';
  VarneloBulkLibrary = 'libVarneloBulk.dylib';
{$ELSE}
  VarneloLibrary = 'libVarnelo.so.1';
  VarneloBulkLibrary = 'libVarneloBulk.so.1';
{$ENDIF}
{$ENDIF}

  VarneloMaxAlternatives = 30;

  VarneloMeasureRgb = 0;
  VarneloMeasureLine = 1;
  VarneloMeasureScore = 2;

  VarneloOk = 0;
  VarneloErrorNull = 1;
  VarneloErrorStride = 2;
  VarneloErrorMeasure = 3;
  VarneloErrorK = 4;
  VarneloErrorAlternatives = 5;
  VarneloErrorOverlap = 6;
  VarneloErrorSize = 7;
  VarneloErrorMemory = 8;

type
  { Red in bits 24-31, green 16-23, blue 8-15; bits 0-7 are ignored. }
  TPackedColor = UInt32;

  { One colour as ink fractions and colour bytes: 48 bytes. }
  PColorFeature = ^TColorFeature;
  TColorFeature = packed record
    C, M, Y, K: Single;
    Reserved0: array[0..3] of Byte;   { the host's; never read or written }
    Blue, Green, Red: Byte;
    Reserved1: Byte;
    Reserved2: UInt32;
    Best: Single;                     { a comparison's own; never read from a host's record }
    Reserved3: array[0..2] of UInt32;
    MaxChannel: Byte;
    Padding: array[0..2] of Byte;
  end;

  { Colours that may stand in for the first colour of a comparison: 128 bytes. }
  PAltColorList = ^TAltColorList;
  TAltColorList = packed record
    Header: UInt32;                   { the host's; never read }
    Colors: array[0..VarneloMaxAlternatives - 1] of TPackedColor;
    Count: Byte;                      { valid entries; above 30 reads as 30 }
    Padding: array[0..2] of Byte;
  end;

  { Compiles only where the layouts are the header's (an empty range otherwise). }
  TColorFeatureIs48Bytes = array[0..Ord(SizeOf(TColorFeature) = 48) - 1] of Byte;
  TAltColorListIs128Bytes = array[0..Ord(SizeOf(TAltColorList) = 128) - 1] of Byte;

{ The six exports, with the header's parameter types. }
procedure Rgb2Cmyk_Max(red, green, blue: Byte; rec: PColorFeature; clamp: Int32); overload;
  cdecl; external VarneloLibrary name 'Rgb2Cmyk_Max';
function cmp_featLv2(a, b: PColorFeature; list: PAltColorList): Single; overload;
  cdecl; external VarneloLibrary name 'cmp_featLv2';
function cmp_featLv3PointToLine(a, b: PColorFeature; list: PAltColorList): Single; overload;
  cdecl; external VarneloLibrary name 'cmp_featLv3PointToLine';
function Cmp_FeatLv3CMYK(a, b: PColorFeature; list: PAltColorList; compareType: Int32;
  inkRatio: PSingle): Single; overload; cdecl; external VarneloLibrary name 'Cmp_FeatLv3CMYK';
function Cmp_FeatLv3Gray(gray: PSingle; refDensity: PSingle): Single; overload;
  cdecl; external VarneloLibrary name 'Cmp_FeatLv3Gray';
function fnVarnelo: Int32; cdecl; external VarneloLibrary name 'fnVarnelo';

{ The same with records passed as var and const, and no list or a list. }
procedure Rgb2Cmyk_Max(red, green, blue: Byte; var rec: TColorFeature; clamp: Int32); overload;
function cmp_featLv2(const a, b: TColorFeature): Single; overload;
function cmp_featLv2(const a, b: TColorFeature; const list: TAltColorList): Single; overload;
function cmp_featLv3PointToLine(const a, b: TColorFeature): Single; overload;
function cmp_featLv3PointToLine(const a, b: TColorFeature; const list: TAltColorList): Single; overload;
function Cmp_FeatLv3CMYK(const a, b: TColorFeature; compareType: Int32;
  var inkRatio: Single): Single; overload;
function Cmp_FeatLv3CMYK(const a, b: TColorFeature; const list: TAltColorList; compareType: Int32;
  var inkRatio: Single): Single; overload;
function Cmp_FeatLv3Gray(var gray: Single; const refDensity: Single): Single; overload;

{ VARNELO_PACK and an AltColorList of colours given as packed words. }
function VarneloPack(red, green, blue: Byte): TPackedColor;
function VarneloList(const colors: array of TPackedColor): TAltColorList;

{ The bulk library (varnelo_bulk.h): strides and counts are size_t. }
function varnelo_status_message(status: Int32): PAnsiChar;
  cdecl; external VarneloBulkLibrary name 'varnelo_status_message';
function varnelo_bulk_version: Int32; cdecl; external VarneloBulkLibrary name 'varnelo_bulk_version';
function varnelo_convert(rgb: PByte; stride, count: NativeUInt; clamp: Int32; records: PColorFeature;
  threads: UInt32): Int32; cdecl; external VarneloBulkLibrary name 'varnelo_convert';
function varnelo_inks(rgb: PByte; stride, count: NativeUInt; clamp: Int32; inks: PSingle;
  threads: UInt32): Int32; cdecl; external VarneloBulkLibrary name 'varnelo_inks';
function varnelo_compare_rgb(measure, compareType: Int32; a: PByte; aStride: NativeUInt; b: PByte;
  bStride, count: NativeUInt; clamp: Int32; alts: PAltColorList; output, ratios: PSingle;
  threads: UInt32): Int32; cdecl; external VarneloBulkLibrary name 'varnelo_compare_rgb';
function varnelo_compare_records(measure, compareType: Int32; a: PColorFeature; aStride: NativeUInt;
  b: PColorFeature; bStride, count: NativeUInt; alts: PAltColorList; output, ratios: PSingle;
  threads: UInt32): Int32; cdecl; external VarneloBulkLibrary name 'varnelo_compare_records';
function varnelo_nearest_rgb(measure, compareType: Int32; queries: PByte;
  queryStride, queryCount: NativeUInt; palette: PByte; paletteStride, paletteCount: NativeUInt;
  clamp: Int32; alts: PAltColorList; k: NativeUInt; indices: PNativeUInt; values: PSingle;
  threads: UInt32): Int32; cdecl; external VarneloBulkLibrary name 'varnelo_nearest_rgb';
function varnelo_nearest_records(measure, compareType: Int32; queries: PColorFeature;
  queryStride, queryCount: NativeUInt; palette: PColorFeature; paletteStride, paletteCount: NativeUInt;
  alts: PAltColorList; k: NativeUInt; indices: PNativeUInt; values: PSingle;
  threads: UInt32): Int32; cdecl; external VarneloBulkLibrary name 'varnelo_nearest_records';
function varnelo_gray(gray: PSingle; grayStride: NativeUInt; refDensity: PSingle;
  refStride, count: NativeUInt; quotient, shortfall: PSingle;
  threads: UInt32): Int32; cdecl; external VarneloBulkLibrary name 'varnelo_gray';

implementation

procedure Rgb2Cmyk_Max(red, green, blue: Byte; var rec: TColorFeature; clamp: Int32) overload;
begin
  Rgb2Cmyk_Max(red, green, blue, @rec, clamp);
end;

function cmp_featLv2(const a, b: TColorFeature): Single overload;
begin
  Result := cmp_featLv2(@a, @b, nil);
end;

function cmp_featLv2(const a, b: TColorFeature; const list: TAltColorList): Single overload;
begin
  Result := cmp_featLv2(@a, @b, @list);
end;

function cmp_featLv3PointToLine(const a, b: TColorFeature): Single overload;
begin
  Result := cmp_featLv3PointToLine(@a, @b, nil);
end;

function cmp_featLv3PointToLine(const a, b: TColorFeature; const list: TAltColorList): Single overload;
begin
  Result := cmp_featLv3PointToLine(@a, @b, @list);
end;

function Cmp_FeatLv3CMYK(const a, b: TColorFeature; compareType: Int32; var inkRatio: Single): Single overload;
begin
  Result := Cmp_FeatLv3CMYK(@a, @b, nil, compareType, @inkRatio);
end;

function Cmp_FeatLv3CMYK(const a, b: TColorFeature; const list: TAltColorList; compareType: Int32;
  var inkRatio: Single): Single overload;
begin
  Result := Cmp_FeatLv3CMYK(@a, @b, @list, compareType, @inkRatio);
end;

function Cmp_FeatLv3Gray(var gray: Single; const refDensity: Single): Single overload;
begin
  Result := Cmp_FeatLv3Gray(@gray, @refDensity);
end;

function VarneloPack(red, green, blue: Byte): TPackedColor;
begin
  Result := UInt32(red) shl 24 or UInt32(green) shl 16 or UInt32(blue) shl 8;
end;

function VarneloList(const colors: array of TPackedColor): TAltColorList;
var
  list: TAltColorList;
  i, n: Integer;
begin
  FillChar(list, SizeOf(list), 0);
  n := Length(colors);
  if n > VarneloMaxAlternatives then
    n := VarneloMaxAlternatives;
  for i := 0 to n - 1 do
    list.Colors[i] := colors[i];
  list.Count := n;
  Result := list;
end;

end.
