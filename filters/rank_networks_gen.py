# Writes filters/rank_networks.h (python3 filters/rank_networks_gen.py > body):
# the selection networks of the rank filter, checked on random windows.
import random, itertools, sys
def batcher_pairs(n):
    # odd-even merge sort for n = power of two
    pairs=[]
    p=1
    while p<n:
        k=p
        while k>=1:
            for j in range(k%p, n-k, 2*k):
                for i in range(min(k, n-j-k)):
                    if (i+j)//(p*2) == (i+j+k)//(p*2):
                        pairs.append((i+j, i+j+k))
            k//=2
        p*=2
    return pairs
class G:
    def __init__(s): s.ops=[]; s.n=0
    def new(s,op,a,b):
        v='t%d'%s.n; s.n+=1; s.ops.append((v,op,a,b)); return v
    def sort(s, vals):
        m=len(vals); n=1
        while n<m: n*=2
        w=list(vals)+[None]*(n-m)
        for i,j in batcher_pairs(n):
            a,b=w[i],w[j]
            if b is None: continue
            if a is None: w[i],w[j]=b,None; continue
            w[i]=s.new('min',a,b); w[j]=s.new('max',a,b)
        return w[:m]
def build(r):
    n=2*r+1; N=n*n; T=2*r*r+2*r; k=T-1
    g=G()
    # inputs: column j, sorted position q -> name c{j}_{q}
    cols=[[ 'c[%d][%d]'%(j,q) for q in range(n)] for j in range(n)]
    X=[g.sort([cols[j][q] for j in range(n)]) for q in range(n)]  # X[q][j]
    below=[];cand=[]
    for i in range(n):
        for j in range(n):
            lo=(i+1)*(j+1)-1; hi=N-(n-i)*(n-j)
            if hi<k: below.append((i,j))
            elif lo>k: pass
            else: cand.append((i,j))
    kk=k-len(below)
    out=g.sort([X[i][j] for i,j in cand])[kk]
    # DCE
    need={out}; keep=[]
    for op in reversed(g.ops):
        if op[0] in need:
            keep.append(op); need.add(op[2]); need.add(op[3])
    keep.reverse()
    return keep,out,len(cand),kk
def check(r,keep,out):
    n=2*r+1; T=2*r*r+2*r
    for _ in range(3000):
        win=[[random.randint(0,6) for _ in range(n)] for _ in range(n)]
        env={}
        for j in range(n):
            col=sorted(win[q][j] for q in range(n))
            for q in range(n): env['c[%d][%d]'%(j,q)]=col[q]
        for v,op,a,b in keep:
            env[v]=min(env[a],env[b]) if op=='min' else max(env[a],env[b])
        allv=sorted(x for row in win for x in row)
        assert env[out]==allv[T-1],(win,env[out],allv)
def emit(r,keep,out):
    n=2*r+1
    L=['// The %dth smallest of the %d samples of a %dx%d window, from its sorted'%(2*r*r+2*r,n*n,n,n),
       '// columns c[j][q] (column j, q-th smallest): %d min/max operations.'%len(keep),
       'VKR_AVX2 inline __m256i SelectRankR%d(const __m256i (&c)[%d][%d]) {'%(r,n,n)]
    for v,op,a,b in keep:
        L.append('  const __m256i %s = _mm256_%s_epu8(%s, %s);'%(v,op,a,b))
    L.append('  return %s;'%out); L.append('}')
    return '\n'.join(L)
def check_r1_formula():
    # SelectRankR1 of rank_networks.h, written by hand from the corner shapes.
    for _ in range(20000):
        w=[[random.randint(0,5) for _ in range(3)] for _ in range(3)]
        a,b,c=[sorted(w[q][j] for q in range(3)) for j in range(3)]
        l0,l1=min(a[0],b[0]),max(a[0],b[0]); x02=max(l1,c[0]); x01=max(l0,min(l1,c[0]))
        m0,m1=min(a[1],b[1]),max(a[1],b[1]); x10=min(m0,c[1]); x11=max(m0,min(m1,c[1]))
        x20=min(a[2],b[2],c[2])
        assert min(max(x02,x10),x11,max(x01,x20))==sorted(v for row in w for v in row)[3]
check_r1_formula()
res=[]
for r in (1,2):
    keep,out,nc,kk=build(r)
    check(r,keep,out)
    print('r',r,'ops',len(keep),'cand',nc,'rank',kk,file=sys.stderr)
    res.append(emit(r,keep,out))
# column sorters
def colsort(n):
    g=G(); w=g.sort(['x%d'%i for i in range(n)])
    return g.ops,w
for n in (3,5):
    ops,w=colsort(n)
    L=['// Sorts %d samples (%d compare-exchanges).'%(n,len(ops)//2),'VKR_AVX2 inline void Sort%d(%s, __m256i (&out)[%d]) {'%(n,', '.join('__m256i x%d'%i for i in range(n)),n)]
    for v,op,a,b in ops:
        L.append('  const __m256i %s = _mm256_%s_epu8(%s, %s);'%(v,op,a,b))
    for i in range(n): L.append('  out[%d] = %s;'%(i,w[i]))
    L.append('}')
    res.append('\n'.join(L))
print('\n\n'.join(res))
